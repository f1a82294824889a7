/*
 * Turns one received line into checked commands. ParseLine splits the line on ';'. ParseCommand
 * cuts each part into a header and a parameter, then resolves the header against kTable: first
 * through the node path the previous header left, then from the root. It checks the form used
 * against the entry's forms before a parameter parser fills the frequency, port or offset. Lookup
 * compares the words with each pattern's nodes, which are built once from kTable in the same
 * order; the path lives for one line only, and the readings of the line's accepted queries are
 * summed and bounded at its end.
 */
#include "scpi.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "envelope.h"

namespace pmctl::scpi {

namespace {

// What a header accepts: a query, a setting with one parameter, a setting without.
enum Forms : unsigned {
  // Bits, so one entry's forms combine with '|' and ParseCommand tests the form used with '&'.
  kQuery = 1u << 0,
  kSetWithParameter = 1u << 1,
  kSetPlain = 1u << 2,
};

// The header table. A node's capitals are its short form, the whole word its long form; a node
// in brackets may be left out.
struct Entry {
  const char* pattern;
  Header header;
  unsigned forms;
  int readings = 0;  // what its query asks of the unit, counted against kMaxReadingsPerLine
};

// Lookup returns the first entry whose pattern matches, and each entry's index is also the index
// of its nodes in Lookup's cache.
const Entry kTable[] = {
    {"*IDN", Header::kIdentify, kQuery},
    {"*RST", Header::kReset, kSetPlain},
    {"*CLS", Header::kClearStatus, kSetPlain},
    {"*OPC", Header::kOperationDone, kQuery | kSetPlain},
    {"SYSTem:ERRor[:NEXT]", Header::kSystemError, kQuery},
    {"[SENSe]:FREQuency[:CW]", Header::kFrequency, kQuery | kSetWithParameter},
    {"ROUTe:CLOSe", Header::kRouteClose, kQuery | kSetWithParameter},
    {"[SENSe]:CORRection:OFFSet", Header::kOffset, kQuery | kSetWithParameter},
    // Queries only: the table is chosen where the service starts, never over the network.
    {"[SENSe]:CORRection:LOSS", Header::kPathLoss, kQuery},
    {"[SENSe]:CORRection:LOSS:STATe", Header::kPathLossState, kQuery},
    {"MEASure[:SCALar][:POWer][:AC]", Header::kMeasure, kQuery, 1},
    {"READ[:SCALar][:POWer][:AC]", Header::kRead, kQuery, 1},
    {"FETCh[:SCALar][:POWer][:AC]", Header::kFetch, kQuery},
    {"TRACe:DATA", Header::kTraceData, kQuery, 1},
    {"CALCulate:STATistic", Header::kStatistic, kQuery, kStatisticTraces},
};

struct Node {
  std::string shortForm, longForm;  // upper case
  bool optional = false;
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Every separator yields a part, so empty text gives one empty part and "A::B" gives "A", "", "B";
// ParseCommand relies on that to refuse empty mnemonics.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Worked: "[SENSe]:FREQuency[:CW]" gives flat "SENSe:FREQuency:CW" and optionalAt true, false,
// true, so the nodes are SENS/SENSE optional, FREQ/FREQUENCY, and CW/CW optional.
std::vector<Node> PatternNodes(std::string_view pattern) {
  std::vector<Node> nodes;
  // "[SENSe]:FREQuency[:CW]": brackets may hold the colon, so they are read off each piece.
  std::string flat;
  std::vector<bool> optionalAt;
  bool inBracket = false;
  for (char c : pattern) {
    if (c == '[') {
      inBracket = true;
    } else if (c == ']') {
      inBracket = false;
    } else if (c == ':') {
      // A colon is kept only between words, so a leading ":" or "[:" adds no empty word.
      if (!flat.empty()) flat += ':';
    } else {
      // One entry per word, pushed at its first letter, so optionalAt stays as long as the split
      // words.
      if (flat.empty() || flat.back() == ':') optionalAt.push_back(inBracket);
      flat += c;
    }
  }
  const std::vector<std::string_view> words = SplitOn(flat, ':');
  for (size_t k = 0; k < words.size(); ++k) {
    Node node;
    node.longForm = Upper(words[k]);
    for (char c : words[k]) {
      // The short form is every character that is not lower case, so "*IDN" and "CW" are their own
      // short forms.
      if (!std::islower(static_cast<unsigned char>(c))) node.shortForm += c;
    }
    node.optional = optionalAt[k];
    nodes.push_back(node);
  }
  return nodes;
}

// Whether the mnemonics from `word` on spell the pattern's nodes from `node` on.
bool Matches(const std::vector<Node>& nodes, size_t node, const std::vector<std::string>& words, size_t word) {
  // All nodes used up is a match only when every word is used too, so "CORR:LOSS:STAT" does not
  // stop at the LOSS entry.
  if (node == nodes.size()) return word == words.size();
  // The node is first tried as spelled by this word; only if the rest fails that way is an
  // optional node skipped without using a word, so "FREQ" matches [SENSe]:FREQuency[:CW].
  if (word < words.size() && (words[word] == nodes[node].shortForm || words[word] == nodes[node].longForm) &&
      Matches(nodes, node + 1, words, word + 1))
    return true;
  return nodes[node].optional && Matches(nodes, node + 1, words, word);
}

const Entry* Lookup(const std::vector<std::string>& words) {
  // Built on the first call and kept for the program's life; a function-local static is
  // initialized once, even across threads.
  static const std::vector<std::vector<Node>> patterns = [] {
    std::vector<std::vector<Node>> all;
    for (const Entry& entry : kTable) all.push_back(PatternNodes(entry.pattern));
    return all;
  }();
  for (size_t k = 0; k < patterns.size(); ++k) {
    if (Matches(patterns[k], 0, words, 0)) return &kTable[k];
  }
  return nullptr;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Checked after the trailing '?' is removed, so a '?' anywhere else makes the header a command
// error.
bool IsHeaderCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '*'; }

// A decimal number, then an optional suffix (blanks between allowed); "inf" and "nan" are not numbers.
bool SplitNumber(std::string_view text, double* value, std::string* suffix) {
  // std::from_chars takes no leading '+', so it is dropped here; it does parse "inf" and "nan",
  // hence the isfinite test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  if (error != std::errc() || !std::isfinite(*value)) return false;
  *suffix = Upper(Trim(std::string_view(stop, static_cast<size_t>(end - stop))));
  return true;
}

// A refusal is a fresh Command, so assigning one over *command also resets its header and query;
// only error and detail then matter.
Command Refused(int code, std::string detail) {
  Command command;
  command.error = code;
  command.detail = std::move(detail);
  return command;
}

constexpr double kHzPerMHz = 1e6;
// Far beyond every window, and within an int.
constexpr double kLargestMHz = 1e9;

bool InEnvelope(int mhz) { return pmclient::InPowerWindow(mhz) || pmclient::InTraceWindow(mhz); }

std::string PortsText() {
  return "port outside " + std::to_string(pmclient::kFirstPort) + " to " + std::to_string(pmclient::kLastPort);
}

void ParseFrequency(std::string_view text, Command* command) {
  struct Unit {
    const char* suffix;
    double hz;
  };
  // The empty suffix reads the value as hertz.
  static const Unit kUnits[] = {{"", 1}, {"HZ", 1}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
  double value = 0;
  std::string suffix;
  if (!SplitNumber(text, &value, &suffix)) {
    *command = Refused(kCommandError, "frequency not a number");
    return;
  }
  for (const Unit& unit : kUnits) {
    if (suffix != unit.suffix) continue;
    // Worked: "2.4 GHZ" gives 2.4 × 1e9 / 1e6 = 2400 MHz, "2442000 KHZ" gives 2442, and a bare
    // 2442000000 is hertz, also 2442; 2442.4 MHZ rounds to 2442.
    const double mhz = std::round(value * unit.hz / kHzPerMHz);
    // Compared as a double first: a huge value does not fit an int.
    if (!(std::fabs(mhz) <= kLargestMHz) || !InEnvelope(static_cast<int>(mhz))) {
      *command =
          Refused(kDataOutOfRange, "frequency outside the unit's windows: a reading takes " +
                                       pmclient::PowerWindowsText() + ", a trace " + pmclient::TraceWindowText());
      return;
    }
    command->frequencyMHz = static_cast<int>(mhz);
    return;
  }
  *command = Refused(kCommandError, "frequency unit not HZ, KHZ, MHZ or GHZ");
}

// A channel list of one channel: (@5).
void ParseChannel(std::string_view text, Command* command) {
  std::string_view inner = text;
  // "(@)" passes this test and is refused below as holding no port.
  if (inner.size() < 3 || inner.substr(0, 2) != "(@" || inner.back() != ')') {
    *command = Refused(kCommandError, "channel list not of the form (@n)");
    return;
  }
  inner = Trim(inner.substr(2, inner.size() - 3));
  int port = 0;
  // from_chars stops at the first non-digit, so "(@1:16)" or "(@2,3)" leaves stop short of the end
  // and is a command error. A number too large for an int is out of range, not malformed.
  const auto [stop, error] = std::from_chars(inner.data(), inner.data() + inner.size(), port);
  if (error == std::errc::result_out_of_range) {
    *command = Refused(kDataOutOfRange, PortsText());
  } else if (error != std::errc() || stop != inner.data() + inner.size()) {
    *command = Refused(kCommandError, "channel list of one port expected, (@n)");
  } else if (!pmclient::IsPort(port)) {
    *command = Refused(kDataOutOfRange, PortsText());
  } else {
    command->port = port;
  }
}

void ParseOffset(std::string_view text, Command* command) {
  double value = 0;
  std::string suffix;
  // The suffix is compared upper-cased, so "2 db", "2 dB" and a bare "2" are all accepted.
  if (!SplitNumber(text, &value, &suffix) || (!suffix.empty() && suffix != "DB")) {
    *command = Refused(kCommandError, "offset not a number of dB");
  } else if (value < kMinOffsetDb || value > kMaxOffsetDb) {
    *command = Refused(kDataOutOfRange, "offset outside -100 dB to 100 dB");
  } else {
    command->offsetDb = value;
  }
}

// What a query that takes no parameter says when given one. A channel list gets its own words:
// readings follow ROUT:CLOS, and a list that were ignored would read another port than asked.
Command QueryWithParameter(std::string_view header, std::string_view parameter) {
  const bool channelList = parameter.substr(0, 2) == "(@";
  return Refused(kParameterNotAllowed,
                 std::string(header) + "? takes no " +
                     (channelList ? "channel list (ROUT:CLOS (@n) chooses the port)" : "parameter"));
}

// One command; `path` holds the nodes the previous header left for a compound one. Its entry
// in the table, when it has one, goes to *entryFound.
Command ParseCommand(std::string_view text, std::vector<std::string>* path, const Entry** entryFound) {
  size_t headerEnd = 0;
  while (headerEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[headerEnd]))) ++headerEnd;
  std::string_view header = text.substr(0, headerEnd);
  const std::string_view parameter = Trim(text.substr(headerEnd));

  Command command;
  command.query = !header.empty() && header.back() == '?';
  if (command.query) header.remove_suffix(1);
  for (char c : header) {
    if (!IsHeaderCharacter(c)) return Refused(kCommandError, "invalid character in the header");
  }
  // A common command never uses or changes the path; a leading ':' drops the path for this lookup.
  const bool common = !header.empty() && header.front() == '*';
  const bool fromRoot = !header.empty() && header.front() == ':';
  if (fromRoot) header.remove_prefix(1);
  std::vector<std::string> words;
  for (std::string_view word : SplitOn(header, ':')) {
    if (word.empty()) return Refused(kCommandError, "empty mnemonic in the header");
    words.push_back(Upper(word));
  }

  const Entry* entry = nullptr;
  // With path [SENS] from "SENS:FREQ", "CORR:OFFS" is tried as SENS:CORR:OFFS; only when that
  // names nothing are the words looked up from the root, as "ROUT:CLOS" is.
  if (!common && !fromRoot && !path->empty()) {
    std::vector<std::string> compound = *path;
    compound.insert(compound.end(), words.begin(), words.end());
    entry = Lookup(compound);
    if (entry != nullptr) words = compound;
  }
  if (entry == nullptr) entry = Lookup(words);
  if (entry == nullptr) return Refused(kUndefinedHeader, std::string(header));
  // Every word but the last, so "SENS:FREQ" leaves [SENS] and "FREQ" leaves none; words is never
  // empty here.
  if (!common) path->assign(words.begin(), words.end() - 1);

  command.header = entry->header;
  *entryFound = entry;
  const unsigned form = command.query ? kQuery : parameter.empty() ? kSetPlain : kSetWithParameter;
  if (entry->forms & form) {
    if (command.query && !parameter.empty()) return QueryWithParameter(header, parameter);
    if (form != kSetWithParameter) return command;
  } else if (command.query || !(entry->forms & (kSetPlain | kSetWithParameter))) {
    return Refused(kUndefinedHeader, std::string(header) + (command.query ? " has no query form" : " is a query only"));
  } else {
    return form == kSetPlain ? Refused(kMissingParameter, std::string(header) + " needs a value")
                             : Refused(kParameterNotAllowed, std::string(header) + " takes no value");
  }
  // Reached only for a setting with a parameter, and the table gives that form to these three
  // headers alone.
  if (command.header == Header::kFrequency) ParseFrequency(parameter, &command);
  if (command.header == Header::kRouteClose) ParseChannel(parameter, &command);
  if (command.header == Header::kOffset) ParseOffset(parameter, &command);
  return command;
}

}  // namespace

std::vector<Command> ParseLine(std::string_view line) {
  // Stripped before splitting, so the '\r' cannot end up in the last command's parameter.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<Command> commands;
  std::vector<std::string> path;
  int readings = 0;
  for (std::string_view part : SplitOn(line, ';')) {
    part = Trim(part);
    if (part.empty()) continue;
    const Entry* entry = nullptr;
    commands.push_back(ParseCommand(part, &path, &entry));
    // Refused commands and settings ask nothing of the unit, so only accepted queries count.
    if (entry != nullptr && commands.back().error == kNoError && commands.back().query) readings += entry->readings;
  }
  // Worked: five CALC:STAT? count 5 × 20 = 100 and pass; a sixth makes 120, and the whole line
  // becomes one kTooMuchData command.
  if (readings > kMaxReadingsPerLine) {
    return {Refused(kTooMuchData, "the line asks for " + std::to_string(readings) + " readings, at most " +
                                      std::to_string(kMaxReadingsPerLine) + " (a statistic counts " +
                                      std::to_string(kStatisticTraces) + ")")};
  }
  return commands;
}

// Any code not listed, including the device's positive ones, gets "Error".
const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kCommandError:
      return "Command error";
    case kParameterNotAllowed:
      return "Parameter not allowed";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kSettingsConflict:
      return "Settings conflict";
    case kDataOutOfRange:
      return "Data out of range";
    case kTooMuchData:
      return "Too much data";
    case kDataStale:
      return "Data stale";
    case kQueueOverflow:
      return "Queue overflow";
    default:
      return "Error";
  }
}

}  // namespace pmctl::scpi
