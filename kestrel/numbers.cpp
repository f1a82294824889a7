#include "numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

namespace kestrel {

namespace {

#ifdef _WIN32

// The C locale, for conversions that must not follow the desktop's decimal comma.
_locale_t CLocale() {
  static const _locale_t c = _create_locale(LC_ALL, "C");
  return c;
}

long StringToLong(const char* text, char** end) { return _strtol_l(text, end, 10, CLocale()); }
double StringToDouble(const char* text, char** end) { return _strtod_l(text, end, CLocale()); }

// Switches the calling thread to the C locale's numbers for the lifetime of the object.
class InCLocale {
 public:
  InCLocale() : perThread_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    previous_ = previous != nullptr ? previous : "C";
    setlocale(LC_NUMERIC, "C");
  }
  ~InCLocale() {
    setlocale(LC_NUMERIC, previous_.c_str());
    _configthreadlocale(perThread_);
  }
  InCLocale(const InCLocale&) = delete;
  InCLocale& operator=(const InCLocale&) = delete;

 private:
  int perThread_;
  std::string previous_;
};

#else

// The C locale, for conversions that must not follow the desktop's decimal comma.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

long StringToLong(const char* text, char** end) { return strtol_l(text, end, 10, CLocale()); }
double StringToDouble(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

// Switches the calling thread to the C locale for the lifetime of the object.
class InCLocale {
 public:
  InCLocale() : previous_(uselocale(CLocale())) {}
  ~InCLocale() { uselocale(previous_); }
  InCLocale(const InCLocale&) = delete;
  InCLocale& operator=(const InCLocale&) = delete;

 private:
  locale_t previous_;
};

#endif

// Replaces %1 and %2 in a message with the two bounds.
std::string FillBounds(std::string message, const std::string& low, const std::string& high) {
  message.replace(message.find("%1"), 2, low);
  message.replace(message.find("%2"), 2, high);
  return message;
}

const char kIntegerRangeMessage[] = "请输入一个 %1 至 %2 之间的整数。";
const char kRealRangeMessage[] = "请输入一个 %1 至 %2 之间的数字。";

}  // namespace

const char kIntegerMessage[] = "请输入一个整数。";
const char kRealMessage[] = "请输入一个数字。";

bool ReadInteger(const std::string& text, int* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // "%d" reads what strtol reads with base 10, white space skipped first.
  const long number = StringToLong(begin, &end);
  if (end == begin) return false;
  if (number > INT_MAX) {
    *value = INT_MAX;
  } else if (number < INT_MIN) {
    *value = INT_MIN;
  } else {
    *value = static_cast<int>(number);
  }
  return true;
}

bool ReadReal(const std::string& text, double* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // "%lf" reads what strtod reads, white space skipped first.
  const double number = StringToDouble(begin, &end);
  if (end == begin || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

std::string WriteInteger(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

std::string WriteReal(double value) {
  InCLocale c;
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", 15, value);
  return text;
}

std::string IntegerRangeMessage(int low, int high) {
  return FillBounds(kIntegerRangeMessage, WriteInteger(low), WriteInteger(high));
}

std::string RealRangeMessage(double low, double high) {
  return FillBounds(kRealRangeMessage, WriteReal(low), WriteReal(high));
}

}  // namespace kestrel
