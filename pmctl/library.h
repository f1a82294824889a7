// The Pmcore library bound at run time, and the standard output it must not reach.
//
// The library prints on the process's standard output: its banner while it loads, and lines of
// its own at work (every text reading, the record it reads). pmctl's standard output carries
// rows and JSON for pipes, so pmctl writes through its own copy of it (Output()), and the
// process's standard output, where the library prints, points at a file in memory. What the
// library printed during one operation is kept there until the next (ForgetLibraryOutput), so
// that a failure can show it; with --verbose it goes to standard error as it comes instead.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fresh_call.h"
#include "pmapi_loader.h"
#include "unit_info.h"

namespace pmctl {

// Takes pmctl's own copy of standard output and points the process's standard output at the
// library's capture. Call once, after the command line is read and before the library loads.
void TakeStandardOutput();
// pmctl's standard output (the real one, whatever the library does with file descriptor 1).
std::FILE* Output();
// True when pmctl's standard output is a terminal.
bool OutputIsTerminal();
// What the library printed since the last ForgetLibraryOutput (nothing with --verbose).
std::string LibraryOutput();
void ForgetLibraryOutput();
// For a process that runs on (pmctl serve): what the library prints from now on is discarded
// instead of kept, so that the capture does not grow with every reading (with --verbose it still
// goes to standard error).
void DiscardLibraryOutput();

// Reports a failure on standard error: "pmctl: " and what failed. Returns code.
int Fail(int code, const std::string& what);
// The same with why, from a library text in the user's words ("" for none: what failed alone).
int Fail(int code, const std::string& what, const std::string& text);
// The same for a failed call: what failed, then why in the user's words with the call's own
// text (pmclient::Explained: "pmctl: reading on port 1 at 2442 MHz failed: unit lost (Unit
// lost)"), then the lines the library printed during it.
int Fail(int code, const std::string& what, const pmclient::Outcome& call);
// Reports that the unit cannot be used (kNoUnit): pmctl's words for why (UnitReady), which know
// more than the library's text (how many units are attached), with that text in brackets.
int FailUnusable(const std::string& why, const pmclient::Outcome& load);

using pmclient::Model;

class Library {
 public:
  // `chosenSerial`: the serial number of the unit chosen for the library to open (--serial), ""
  // for none.
  explicit Library(std::string chosenSerial = "") : chosenSerial_(std::move(chosenSerial)) {}

  // Loads libPmcore.so: from `path` (the file, or its folder) when it is not empty, else the
  // copy beside the pmctl executable, else by file name (LD_LIBRARY_PATH, pmctl's run path, the
  // system's folders). What it prints while it loads (its banner) is shown on standard error
  // with `verbose` only, as is all it prints later. False with *error set when it cannot be
  // loaded or lacks a function.
  bool Load(const std::string& path, bool verbose, std::string* error);

  // The exports pmctl calls are bound once Load has succeeded; the others stay null.
  const pmapi::Api& api() const { return api_; }
  // The file loaded, and the version its banner gave ("" when it gave none).
  const std::string& file() const { return file_; }
  const std::string& version() const { return version_; }
  // The serial number of the unit chosen for the library to open, "" for none.
  const std::string& chosenSerial() const { return chosenSerial_; }
  // One step that may fail: the library's last-error text and its printed lines emptied, then
  // the call (true: it worked), so that a failure's text and lines are its own.
  pmclient::Outcome Call(const std::function<bool()>& call) const;

  // The serial numbers of the attached units (PmApi_Get_List, PmApi_Get_Device).
  std::vector<std::string> Serials() const;
  Model GetModel() const;
  // Field `field` (0 to 9) of the record as the library last read it.
  std::string RecordField(int field) const;
  // The serial number of the unit the library opened: the one chosen, else the one attached. ""
  // when the library does not say (a choice made in Pmcore.ini alone).
  std::string OpenedSerial() const;

  // The load's own PmApi_Init, the one call made so far, as an outcome: its text is its own.
  pmclient::Outcome LoadOutcome() const;

  // Whether the library found, opened and accepted the unit when it loaded (PmApi_GetInitResult:
  // the load's own PmApi_Init). *why says what went wrong in pmctl's words.
  bool UnitReady(std::string* why) const;

 private:
  std::string chosenSerial_;
  pmapi::Api api_;
  std::string file_;
  std::string version_;
};

}  // namespace pmctl
