#include "output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace pmctl {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return length < 0 ? std::string() : std::string(text, std::min<size_t>(length, sizeof text - 1));
}

}  // namespace

std::string Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const long millis = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text, length) + Format(".%03ldZ", millis);
}

std::string PlainRow(const Reading& r) { return Format("%s %d %d %.2f", r.time.c_str(), r.port, r.freqMHz, r.dbm); }

std::string LiveLine(const Reading& r) {
  return Format("%s  port %d  %d MHz  %.2f dBm", r.time.c_str(), r.port, r.freqMHz, r.dbm);
}

std::string JsonLine(const Reading& r) {
  // The time stamp holds digits, '-', ':', '.', 'T' and 'Z' only: nothing to escape.
  return Format("{\"time\":\"%s\",\"port\":%d,\"freq_mhz\":%d,\"dbm\":%.2f}", r.time.c_str(), r.port, r.freqMHz, r.dbm);
}

std::string CsvRow(const Reading& r) { return Format("%s,%d,%d,%.2f", r.time.c_str(), r.port, r.freqMHz, r.dbm); }

std::string CsvTraceRow(const Reading& r, int sample) {
  return Format("%s,%d,%d,%d,%.0f", r.time.c_str(), r.port, r.freqMHz, sample, r.dbm);
}

CsvFile::~CsvFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CsvFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) *error = "cannot create " + path + ": " + std::strerror(errno);
  return file_ != nullptr;
}

bool CsvFile::WriteHeader(const std::string& serial, const std::string& model, const std::string& start,
                          const std::string& columns, std::string* error) {
  std::fprintf(file_, "# serial: %s\n# model: %s\n# start: %s\n%s\n", serial.c_str(), model.c_str(), start.c_str(),
               columns.c_str());
  return Check(error);
}

bool CsvFile::WriteRow(const std::string& row, std::string* error) {
  std::fprintf(file_, "%s\n", row.c_str());
  return Check(error);
}

bool CsvFile::Check(std::string* error) {
  if (std::fflush(file_) == 0 && !std::ferror(file_)) return true;
  *error = "cannot write " + path_ + ": " + std::strerror(errno);
  return false;
}

bool CsvFile::Close(std::string* error) {
  if (file_ == nullptr) return true;
  const bool written = Check(error);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (written && !closed) *error = "cannot write " + path_ + ": " + std::strerror(errno);
  return written && closed;
}

}  // namespace pmctl
