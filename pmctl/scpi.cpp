#include "scpi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "envelope.h"

namespace pmctl::scpi {

namespace {

// What a header accepts: a query, a setting with one parameter, a setting without.
enum Forms : unsigned {
  kQuery = 1u << 0,
  kSetWithParameter = 1u << 1,
  kSetPlain = 1u << 2,
  kQueryList = 1u << 3,   // the query takes a channel list
  kQueryBound = 1u << 4,  // the query takes MIN, MAX or DEF
};

// The header table. A node's capitals are its short form, the whole word its long form; a node
// in brackets may be left out.
struct Entry {
  const char* pattern;
  Header header;
  unsigned forms;
  int readings = 0;  // what its query asks of the unit (a port's worth), counted against kMaxReadingsPerLine
};

const Entry kTable[] = {
    {"*IDN", Header::kIdentify, kQuery},
    {"*RST", Header::kReset, kSetPlain},
    {"*CLS", Header::kClearStatus, kSetPlain},
    {"*OPC", Header::kOperationDone, kQuery | kSetPlain},
    {"*WAI", Header::kWait, kSetPlain},
    {"*TST", Header::kSelfTest, kQuery},
    {"*ESE", Header::kEventStatusEnable, kQuery | kSetWithParameter},
    {"*ESR", Header::kEventStatusRegister, kQuery},
    {"*SRE", Header::kServiceRequestEnable, kQuery | kSetWithParameter},
    {"*STB", Header::kStatusByte, kQuery},
    {"SYSTem:ERRor[:NEXT]", Header::kSystemError, kQuery},
    {"SYSTem:ERRor:ALL", Header::kSystemErrorAll, kQuery},
    {"SYSTem:ERRor:COUNt", Header::kSystemErrorCount, kQuery},
    {"SYSTem:VERSion", Header::kSystemVersion, kQuery},
    {"STATus:OPERation[:EVENt]", Header::kOperationEvent, kQuery},
    {"STATus:OPERation:CONDition", Header::kOperationCondition, kQuery},
    {"STATus:OPERation:ENABle", Header::kOperationEnable, kQuery | kSetWithParameter},
    {"STATus:QUEStionable[:EVENt]", Header::kQuestionableEvent, kQuery},
    {"STATus:QUEStionable:CONDition", Header::kQuestionableCondition, kQuery},
    {"STATus:QUEStionable:ENABle", Header::kQuestionableEnable, kQuery | kSetWithParameter},
    {"STATus:PRESet", Header::kStatusPreset, kSetPlain},
    {"[SENSe]:FREQuency[:CW]", Header::kFrequency, kQuery | kQueryBound | kSetWithParameter},
    {"ROUTe:CLOSe", Header::kRouteClose, kQuery | kSetWithParameter},
    {"[SENSe]:CORRection:OFFSet", Header::kOffset, kQuery | kQueryBound | kSetWithParameter},
    // Queries only: the table is chosen where the service starts, never over the network.
    {"[SENSe]:CORRection:LOSS", Header::kPathLoss, kQuery},
    {"[SENSe]:CORRection:LOSS:STATe", Header::kPathLossState, kQuery},
    {"CALCulate:LIMit:UPPer[:DATA]", Header::kLimitUpper, kQuery | kQueryBound | kSetWithParameter},
    {"CALCulate:LIMit:LOWer[:DATA]", Header::kLimitLower, kQuery | kQueryBound | kSetWithParameter},
    {"CALCulate:LIMit:STATe", Header::kLimitState, kQuery | kSetWithParameter},
    {"CALCulate:LIMit:FAIL", Header::kLimitFail, kQuery | kQueryList},
    {"MEASure[:SCALar][:POWer][:AC]", Header::kMeasure, kQuery | kQueryList, 1},
    {"READ[:SCALar][:POWer][:AC]", Header::kRead, kQuery | kQueryList, 1},
    {"FETCh[:SCALar][:POWer][:AC]", Header::kFetch, kQuery | kQueryList},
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
      if (!flat.empty()) flat += ':';
    } else {
      if (flat.empty() || flat.back() == ':') optionalAt.push_back(inBracket);
      flat += c;
    }
  }
  const std::vector<std::string_view> words = SplitOn(flat, ':');
  for (size_t k = 0; k < words.size(); ++k) {
    Node node;
    node.longForm = Upper(words[k]);
    for (char c : words[k]) {
      if (!std::islower(static_cast<unsigned char>(c))) node.shortForm += c;
    }
    node.optional = optionalAt[k];
    nodes.push_back(node);
  }
  return nodes;
}

// Whether the mnemonics from `word` on spell the pattern's nodes from `node` on.
bool Matches(const std::vector<Node>& nodes, size_t node, const std::vector<std::string>& words, size_t word) {
  if (node == nodes.size()) return word == words.size();
  if (word < words.size() && (words[word] == nodes[node].shortForm || words[word] == nodes[node].longForm) &&
      Matches(nodes, node + 1, words, word + 1))
    return true;
  return nodes[node].optional && Matches(nodes, node + 1, words, word);
}

const Entry* Lookup(const std::vector<std::string>& words) {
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

bool IsHeaderCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '*'; }

// A decimal number, then an optional suffix (blanks between allowed); "inf" and "nan" are not numbers.
bool SplitNumber(std::string_view text, double* value, std::string* suffix) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  if (error != std::errc() || !std::isfinite(*value)) return false;
  *suffix = Upper(Trim(std::string_view(stop, static_cast<size_t>(end - stop))));
  return true;
}

Command Refused(int code, std::string detail) {
  Command command;
  command.error = code;
  command.detail = std::move(detail);
  return command;
}

// Far beyond every bound (the frequency's in MHz, the masks'), and within an int.
constexpr double kLargestWhole = 1e9;

bool InEnvelope(int mhz) { return pmclient::InPowerWindow(mhz) || pmclient::InTraceWindow(mhz); }

std::string PortsText() {
  return "port outside " + std::to_string(pmclient::kFirstPort) + " to " + std::to_string(pmclient::kLastPort);
}

// A numeric parameter: what MIN, MAX and DEF stand for (which are also the bounds of a setting),
// the suffixes it takes with the scale of each, and whether it is a whole number.
struct Suffix {
  const char* text;
  double scale;
};
struct Numeric {
  const char* what;
  double min, max, def;
  std::vector<Suffix> suffixes;
  bool whole;
  const char* unitsText;  // the suffixes in words, for a wrong one
};

const Numeric* NumericOf(Header header) {
  static const Numeric kFrequency{"frequency",
                                  static_cast<double>(LowestFrequencyMHz()),
                                  static_cast<double>(HighestFrequencyMHz()),
                                  kDefaultFrequencyMHz,
                                  {{"", 1e-6}, {"HZ", 1e-6}, {"KHZ", 1e-3}, {"MHZ", 1}, {"GHZ", 1e3}},
                                  true,
                                  "HZ, KHZ, MHZ or GHZ"};
  static const Numeric kOffset{"offset", kMinOffsetDb, kMaxOffsetDb, kDefaultOffsetDb, {{"", 1}, {"DB", 1}},
                               false,    "DB"};
  static const Numeric kUpper{"limit", kMinLimitDbm, kMaxLimitDbm, kDefaultUpperLimitDbm, {{"", 1}, {"DBM", 1}},
                              false,   "DBM"};
  static const Numeric kLower{"limit", kMinLimitDbm, kMaxLimitDbm, kDefaultLowerLimitDbm, {{"", 1}, {"DBM", 1}},
                              false,   "DBM"};
  static const Numeric kEventMask{"mask", 0, kMaxEventMask, 0, {{"", 1}}, true, "none"};
  static const Numeric kStatusMask{"mask", 0, kMaxStatusMask, 0, {{"", 1}}, true, "none"};
  switch (header) {
    case Header::kFrequency:
      return &kFrequency;
    case Header::kOffset:
      return &kOffset;
    case Header::kLimitUpper:
      return &kUpper;
    case Header::kLimitLower:
      return &kLower;
    case Header::kEventStatusEnable:
    case Header::kServiceRequestEnable:
      return &kEventMask;
    case Header::kOperationEnable:
    case Header::kQuestionableEnable:
      return &kStatusMask;
    default:
      return nullptr;
  }
}

// MIN, MAX or DEF, short or long, any case: the value it stands for.
std::optional<double> Bound(std::string_view text, const Numeric& numeric) {
  const std::string word = Upper(Trim(text));
  if (word == "MIN" || word == "MINIMUM") return numeric.min;
  if (word == "MAX" || word == "MAXIMUM") return numeric.max;
  if (word == "DEF" || word == "DEFAULT") return numeric.def;
  return std::nullopt;
}

// The value goes where the command's header keeps it.
void Store(double value, Command* command) {
  switch (command->header) {
    case Header::kFrequency:
      command->frequencyMHz = static_cast<int>(value);
      break;
    case Header::kOffset:
      command->offsetDb = value;
      break;
    case Header::kLimitUpper:
    case Header::kLimitLower:
      command->limitDbm = value;
      break;
    default:
      command->mask = static_cast<int>(value);
      break;
  }
}

void ParseNumeric(std::string_view text, const Numeric& numeric, Command* command) {
  if (const std::optional<double> bound = Bound(text, numeric)) {
    Store(*bound, command);
    return;
  }
  double value = 0;
  std::string suffix;
  if (!SplitNumber(text, &value, &suffix)) {
    *command = Refused(kCommandError, std::string(numeric.what) + " not a number (nor MIN, MAX or DEF)");
    return;
  }
  const auto unit = std::find_if(numeric.suffixes.begin(), numeric.suffixes.end(),
                                 [&](const Suffix& known) { return suffix == known.text; });
  if (unit == numeric.suffixes.end()) {
    *command = Refused(kCommandError, std::string(numeric.what) + " unit not " + numeric.unitsText);
    return;
  }
  value *= unit->scale;
  if (numeric.whole) value = std::round(value);
  // Compared as a double first: a huge value does not fit an int.
  const bool inside = value >= numeric.min && value <= numeric.max && std::fabs(value) <= kLargestWhole;
  if (command->header == Header::kFrequency && (!inside || !InEnvelope(static_cast<int>(value)))) {
    *command = Refused(kDataOutOfRange, "frequency outside the unit's windows: a reading takes " +
                                            pmclient::PowerWindowsText() + ", a trace " + pmclient::TraceWindowText());
  } else if (!inside) {
    char range[96];
    std::snprintf(range, sizeof range, " outside %g to %g", numeric.min, numeric.max);
    *command = Refused(kDataOutOfRange, numeric.what + std::string(range));
  } else {
    Store(value, command);
  }
}

// One entry of a channel list: a port, a number the list's parser checks.
int ParsePort(std::string_view text, Command* command) {
  text = Trim(text);
  int port = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error == std::errc::result_out_of_range) {
    *command = Refused(kDataOutOfRange, PortsText());
  } else if (error != std::errc() || stop != text.data() + text.size()) {
    *command = Refused(kCommandError, "channel list entry not a port or a range of ports");
  } else if (!pmclient::IsPort(port)) {
    *command = Refused(kDataOutOfRange, PortsText());
  } else {
    return port;
  }
  return 0;
}

// A channel list, (@1,3,5:8): ports and ranges (either way round), in the list's order.
void ParseChannelList(std::string_view text, Command* command) {
  if (text.size() < 3 || text.substr(0, 2) != "(@" || text.back() != ')') {
    *command = Refused(kCommandError, "channel list not of the form (@1,3,5:8)");
    return;
  }
  std::vector<int> ports;
  for (std::string_view entry : SplitOn(text.substr(2, text.size() - 3), ',')) {
    const std::vector<std::string_view> ends = SplitOn(entry, ':');
    if (ends.size() > 2) {
      *command = Refused(kCommandError, "channel range of more than two ends");
      return;
    }
    const int first = ParsePort(ends.front(), command);
    const int last = first == 0 ? 0 : ParsePort(ends.back(), command);
    if (last == 0) return;
    const int step = last >= first ? 1 : -1;
    for (int port = first; port != last + step; port += step) ports.push_back(port);
  }
  command->ports = std::move(ports);
}

// ROUT:CLOS takes a list of one port, or MIN, MAX or DEF.
void ParseClose(std::string_view text, Command* command) {
  static const Numeric kPort{"port", pmclient::kFirstPort, pmclient::kLastPort, kDefaultPort, {}, true, "none"};
  if (const std::optional<double> bound = Bound(text, kPort)) {
    command->port = static_cast<int>(*bound);
    return;
  }
  ParseChannelList(text, command);
  if (command->error != kNoError) return;
  if (command->ports.size() != 1) {
    *command = Refused(kCommandError, "channel list of one port expected, (@n)");
    return;
  }
  command->port = command->ports.front();
  command->ports.clear();
}

void ParseState(std::string_view text, Command* command) {
  const std::string word = Upper(text);
  if (word == "ON" || word == "1") {
    command->on = true;
  } else if (word != "OFF" && word != "0") {
    *command = Refused(kCommandError, "state not ON, OFF, 1 or 0");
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

// A query given a parameter: a channel list where it takes one, MIN, MAX or DEF where it reports
// a number, else refused.
Command QueryParameter(const Entry& entry, std::string_view header, std::string_view parameter, Command command) {
  const Numeric* numeric = NumericOf(command.header);
  if ((entry.forms & kQueryList) && parameter.substr(0, 2) == "(@") {
    ParseChannelList(parameter, &command);
  } else if ((entry.forms & kQueryBound) && numeric != nullptr && Bound(parameter, *numeric)) {
    Store(*Bound(parameter, *numeric), &command);
    command.askedBound = true;
  } else {
    return QueryWithParameter(header, parameter);
  }
  return command;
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
  const bool common = !header.empty() && header.front() == '*';
  const bool fromRoot = !header.empty() && header.front() == ':';
  if (fromRoot) header.remove_prefix(1);
  std::vector<std::string> words;
  for (std::string_view word : SplitOn(header, ':')) {
    if (word.empty()) return Refused(kCommandError, "empty mnemonic in the header");
    words.push_back(Upper(word));
  }

  const Entry* entry = nullptr;
  if (!common && !fromRoot && !path->empty()) {
    std::vector<std::string> compound = *path;
    compound.insert(compound.end(), words.begin(), words.end());
    entry = Lookup(compound);
    if (entry != nullptr) words = compound;
  }
  if (entry == nullptr) entry = Lookup(words);
  if (entry == nullptr) return Refused(kUndefinedHeader, std::string(header));
  if (!common) path->assign(words.begin(), words.end() - 1);

  command.header = entry->header;
  *entryFound = entry;
  const unsigned form = command.query ? kQuery : parameter.empty() ? kSetPlain : kSetWithParameter;
  if (entry->forms & form) {
    if (command.query && !parameter.empty()) return QueryParameter(*entry, header, parameter, command);
    if (form != kSetWithParameter) return command;
  } else if (command.query || !(entry->forms & (kSetPlain | kSetWithParameter))) {
    return Refused(kUndefinedHeader, std::string(header) + (command.query ? " has no query form" : " is a query only"));
  } else {
    return form == kSetPlain ? Refused(kMissingParameter, std::string(header) + " needs a value")
                             : Refused(kParameterNotAllowed, std::string(header) + " takes no value");
  }
  if (const Numeric* numeric = NumericOf(command.header)) ParseNumeric(parameter, *numeric, &command);
  if (command.header == Header::kRouteClose) ParseClose(parameter, &command);
  if (command.header == Header::kLimitState) ParseState(parameter, &command);
  return command;
}

}  // namespace

std::vector<Command> ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<Command> commands;
  std::vector<std::string> path;
  int readings = 0;
  for (std::string_view part : SplitOn(line, ';')) {
    part = Trim(part);
    if (part.empty()) continue;
    const Entry* entry = nullptr;
    commands.push_back(ParseCommand(part, &path, &entry));
    const Command& command = commands.back();
    if (entry != nullptr && command.error == kNoError && command.query)
      readings += entry->readings * static_cast<int>(std::max<size_t>(1, command.ports.size()));
  }
  if (readings > kMaxReadingsPerLine) {
    return {Refused(kTooMuchData, "the line asks for " + std::to_string(readings) + " readings, at most " +
                                      std::to_string(kMaxReadingsPerLine) + " (a statistic counts " +
                                      std::to_string(kStatisticTraces) + ")")};
  }
  return commands;
}

int LowestFrequencyMHz() {
  int lowest = pmclient::kTraceWindow.lowMHz;
  for (const pmclient::FrequencyWindow& window : pmclient::kPowerWindows) lowest = std::min(lowest, window.lowMHz);
  return lowest;
}

int HighestFrequencyMHz() {
  int highest = pmclient::kTraceWindow.highMHz;
  for (const pmclient::FrequencyWindow& window : pmclient::kPowerWindows) highest = std::max(highest, window.highMHz);
  return highest;
}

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
    case kSelfTestFailed:
      return "Self-test failed";
    case kQueueOverflow:
      return "Queue overflow";
    default:
      return "Error";
  }
}

}  // namespace pmctl::scpi
