/*
 * Each DataExchange moves the dialog's fields through their boxes in one direction. Text() formats
 * a field into its box, or parses the box into the field, and records the box in lastControl_ so
 * that a following MinMax() rejects that box. Reject() sets failed_, and every later call then
 * returns at once.
 */
#include "exchange.h"

#include "numbers.h"

namespace kestrel {

namespace {
const char kOutOfRangeWarning[] = "Warning: initial dialog data is out of range.\n";
}

void DataExchange::Text(int id, int& value) {
  if (failed_) return;
  lastControl_ = id;
  if (!saveAndValidate_) {
    Write(id, WriteInteger(value));
  } else if (!ReadInteger(controls_.ControlText(id), &value)) {
    Reject(kIntegerMessage);
  }
}

void DataExchange::Text(int id, double& value) {
  if (failed_) return;
  lastControl_ = id;
  if (!saveAndValidate_) {
    Write(id, WriteReal(value));
  } else if (!ReadReal(controls_.ControlText(id), &value)) {
    Reject(kRealMessage);
  }
}

void DataExchange::MinMax(int value, int low, int high) {
  // The bounds are inclusive: with 1 and 16, a port of 16 passes, while 17 is rejected when
  // reading and only warned about when writing.
  if (failed_ || (value >= low && value <= high)) return;
  if (saveAndValidate_) {
    Reject(IntegerRangeMessage(low, high));
  } else {
    controls_.DebugOutput(kOutOfRangeWarning);
  }
}

void DataExchange::MinMax(double value, double low, double high) {
  if (failed_ || (value >= low && value <= high)) return;
  if (saveAndValidate_) {
    Reject(RealRangeMessage(low, high));
  } else {
    controls_.DebugOutput(kOutOfRangeWarning);
  }
}

void DataExchange::Write(int id, const std::string& text) {
  if (controls_.ControlText(id) != text) controls_.SetControlText(id, text);
}

void DataExchange::Reject(const std::string& message) {
  failed_ = true;
  controls_.RejectEntry(lastControl_, message);
}

}  // namespace kestrel
