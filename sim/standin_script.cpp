// The parser of the stand-in's scripted answers (the lines standin_script.h describes).
#include "standin_script.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "unit_options.h"

namespace standin {

namespace {

// Gives 0 to 15 for a hex digit of either case ('B' gives 11) and -1 for anything else, which both
// the \x escape and hex lines use to refuse bad input.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a "text" line, escapes resolved.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape, so it is kept as itself.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      bytes += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'n') bytes += '\n';
    else if (e == 'r') bytes += '\r';
    else if (e == 't') bytes += '\t';
    else if (e == '0') bytes += '\0';
    else if (e == 'x' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "\x4A" gives 4 * 16 + 10 = 74; i then skips both digits. A \x without two hex digits after
      // it is thrown as an unknown escape.
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (e == '\\') bytes += '\\';
    else throw sim::OptionError("unknown escape \\" + std::string(1, e) + " in: " + text);
  }
  return bytes;
}

}  // namespace

std::vector<ScriptedAnswer> ParseScript(const std::string& script) {
  std::vector<ScriptedAnswer> answers;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    // Dropping a trailing '\r' lets files with CRLF line ends parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string rest = line.substr(first);
    ScriptedAnswer answer;
    // Splits at each single space, so two spaces in a row give an empty word; for "text", rest
    // keeps everything after the first blank unchanged.
    auto word = [&]() {
      const size_t end = rest.find(' ');
      std::string w = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
      return w;
    };
    std::string kind = word();
    if (kind == "after") {
      const std::string ms = word();
      char* end = nullptr;
      const long value = std::strtol(ms.c_str(), &end, 10);
      // Accepts 0 to 3,600,000 ms; the *end check refuses trailing characters such as "5ms".
      if (ms.empty() || *end != '\0' || value < 0 || value > 3600 * 1000)
        throw sim::OptionError("after: not a whole number of milliseconds in: " + line);
      answer.delayMs = static_cast<int>(value);
      kind = word();
    }
    std::string bytes;
    // "model" and "none" must end the line; "none x" falls through to the error.
    if (kind == "model" && rest.empty()) {
      answer.kind = ScriptedAnswer::Kind::kModel;
    } else if (kind == "none" && rest.empty()) {
      answer.kind = ScriptedAnswer::Kind::kNone;
    } else if (kind == "text") {
      answer.kind = ScriptedAnswer::Kind::kBytes;
      bytes = Unescape(rest);
    } else if (kind == "hex") {
      answer.kind = ScriptedAnswer::Kind::kBytes;
      std::string digits;
      for (char c : rest) {
        if (c == ' ' || c == '\t') continue;
        if (HexValue(c) < 0) throw sim::OptionError("not a hex digit in: " + line);
        digits += c;
      }
      // "0a 1b" gives the bytes 0x0A and 0x1B; "abc" is refused.
      if (digits.size() % 2 != 0) throw sim::OptionError("odd number of hex digits in: " + line);
      for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
    } else {
      throw sim::OptionError("not a scripted answer: " + line);
    }
    // Longer answers are cut to the report's size; shorter ones keep the zeros of the
    // value-initialised report.
    std::copy_n(bytes.begin(), std::min(bytes.size(), answer.bytes.size()), answer.bytes.begin());
    answers.push_back(answer);
  }
  // A throw from any line leaves no answers at all, so a caller appends either the whole script or
  // nothing.
  return answers;
}

}  // namespace standin
