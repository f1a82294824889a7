// The data exchange between a dialog's edit boxes and its typed fields, in both directions.
//
// Reading (controls to fields) takes each box's text, reads a number from it and checks the
// field's range. The first rejected entry shows its message, gets the focus with its text
// selected, and ends the exchange: the fields after it are not read. A text that did not read
// leaves its field as it was; a number outside the range is stored all the same.
//
// Writing (fields to controls) formats each field and replaces a box's text only when it
// differs. An out-of-range value is written unchanged, with a warning on the debug output.
#pragma once

#include <string>

namespace kestrel {

// The edit boxes as the exchange sees them, by control id. Texts are UTF-8.
class ExchangeControls {
 public:
  virtual ~ExchangeControls() = default;
  virtual std::string ControlText(int id) const = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  // A rejected entry: a warning box owned by the dialog and titled with the program's name,
  // then the keyboard focus on the box with its whole text selected.
  virtual void RejectEntry(int id, const std::string& message) = 0;
  // A line for the developer, never shown to the operator.
  virtual void DebugOutput(const std::string& line) = 0;
};

// One run of the exchange in one direction. Text() exchanges one box with its field; MinMax()
// checks the field exchanged last. After a rejection every later call does nothing.
class DataExchange {
 public:
  DataExchange(ExchangeControls& controls, bool saveAndValidate)
      : controls_(controls), saveAndValidate_(saveAndValidate) {}

  bool saveAndValidate() const { return saveAndValidate_; }
  bool failed() const { return failed_; }

  void Text(int id, int& value);
  void Text(int id, double& value);
  void MinMax(int value, int low, int high);
  void MinMax(double value, double low, double high);

 private:
  void Write(int id, const std::string& text);
  void Reject(const std::string& message);

  ExchangeControls& controls_;
  const bool saveAndValidate_;
  bool failed_ = false;
  int lastControl_ = 0;
};

}  // namespace kestrel
