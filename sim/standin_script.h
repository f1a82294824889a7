// Scripted answers of the stand-in hidapi: the lines of a script and their parser.
#pragma once

#include <string>
#include <vector>

#include "unit_model.h"

namespace standin {

// A script (a file, or pmsim_script): one answer per line, used one per command in order, in
// place of the model's answer (the model still receives the command):
//   model            the unit model's own answer
//   none             no answer at all
//   text TEXT        the text after one blank, with \\, \n, \r, \t, \0 and \xNN escapes
//   hex HEX          bytes in hexadecimal; blanks between them are ignored
// Answers are cut at 64 bytes and zero-filled to 64. "after MS " in front of any of them
// gives that answer its own latency. Blank lines and lines starting with '#' are skipped.

// One scripted answer.
struct ScriptedAnswer {
  enum class Kind { kModel, kNone, kBytes } kind = Kind::kModel;
  sim::Report bytes{};
  int delayMs = -1;  // below 0: the unit's latency
};

// The answers of a script, in order; throws sim::OptionError naming the first bad line.
std::vector<ScriptedAnswer> ParseScript(const std::string& script);

}  // namespace standin
