// The Pmcore library bound at run time, and the standard output it must not reach.
//
// The library prints on the process's standard output: its banner while it loads, and lines of
// its own at work (every text reading, the record it reads). pmctl's standard output carries
// rows and JSON for pipes, so pmctl writes through its own copy of it (Output()), and the
// process's standard output, where the library prints, points at standard error while the
// library loads and at /dev/null afterwards (standard error again with --verbose).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pmapi_loader.h"

namespace pmctl {

// Takes pmctl's own copy of standard output and points the process's standard output at
// standard error. Call once, after the command line is read and before the library loads.
void TakeStandardOutput();
// pmctl's standard output (the real one, whatever the library does with file descriptor 1).
std::FILE* Output();
// True when pmctl's standard output is a terminal.
bool OutputIsTerminal();

// The record fields of unit 0 as PmApi_GetModel gives them.
struct Model {
  int ports = 0;
  std::string type, detail3, detail4, date, detail8;
};

class Library {
 public:
  // Loads libPmcore.so: from `path` (the file, or its folder) when it is not empty, else the
  // copy beside the pmctl executable, else by file name (LD_LIBRARY_PATH, pmctl's run path, the
  // system's folders).
  // The library prints its banner on standard error; afterwards what it prints is discarded
  // unless `verbose`. False with *error set when it cannot be loaded or lacks a function.
  bool Load(const std::string& path, bool verbose, std::string* error);

  // The exports pmctl calls are bound once Load has succeeded; the others stay null.
  const pmapi::Api& api() const { return api_; }
  // The library's last-error text ("" when none).
  std::string LastError() const;

  // The serial numbers of the attached units (PmApi_Get_List, PmApi_Get_Device).
  std::vector<std::string> Serials() const;
  Model GetModel() const;

  // Whether the library found, opened and accepted the unit when it loaded. Loading runs the
  // library's discovery (PmApi_Init); it leaves the last-error text empty when that succeeds,
  // so any text is the failure. *why says what went wrong in pmctl's words.
  bool UnitReady(std::string* why) const;

 private:
  void* handle_ = nullptr;
  pmapi::Api api_;
};

}  // namespace pmctl
