/*
 * Reads the whole text of a path loss CSV into a PathLossTable and looks up losses in it.
 * ReadPathLossTable drives a Reader, which first refuses UTF-16 or oversized text and then goes
 * line by line: comment lines (one must carry the serial), blank rows, a header that names each of
 * the three columns once, and then data rows checked by RowOf and stored in a map keyed by port
 * and frequency. The first bad line stops reading with a Refusal that names it. On success Table()
 * copies the map into per-port vectors, already in rising frequency, which PathLossAt interpolates
 * over.
 */
#include "path_loss_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace pmcore {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleBom = "\xFF\xFE";
constexpr std::string_view kUtf16BigBom = "\xFE\xFF";
constexpr std::string_view kSerialKey = "serial:";
constexpr const char* kColumns[] = {"port", "freq_mhz", "loss_db"};
constexpr int kColumnCount = 3;
enum Column { kPort, kFreq, kLoss };

// Why a file is refused, and on which line (0: none applies).
struct Refusal {
  int line;
  std::string reason;
};

// Strips spaces and tabs from both ends only; an all-blank text gives an empty view. Once first is
// found, find_last_not_of cannot be npos.
std::string_view Trim(std::string_view text) {
  const char* blank = " \t";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The fields of one line as spreadsheets write them: separated by commas, blanks around a field
// dropped, a field in double quotes may hold commas and doubled quotes. Nothing when a quote is
// left open.
std::optional<std::vector<std::string>> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (true) {
    std::string field;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // In a quoted field a doubled quote stands for one quote, and text after the closing quote up
    // to the comma is still kept. For example, "a,""b""" x gives a,"b" x.
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at >= line.size()) return std::nullopt;
        if (line[at] == '"' && !(at + 1 < line.size() && line[at + 1] == '"')) break;
        if (line[at] == '"') ++at;
        field += line[at];
      }
      ++at;
      while (at < line.size() && line[at] != ',') field += line[at++];
    } else {
      // find gives npos when no comma follows, so min clips the field to the line end.
      const size_t comma = std::min(line.find(',', at), line.size());
      field = std::string(line.substr(at, comma - at));
      at = comma;
    }
    fields.emplace_back(Trim(field));
    // A line ending in a comma loops once more and gets a last empty field: "1,2," gives three
    // fields, and an empty line gives one empty field.
    if (at >= line.size()) return fields;
    ++at;  // the comma
  }
}

bool IsComment(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // The second form is a comment cell that a spreadsheet quoted because it holds a comma.
  return !trimmed.empty() && (trimmed[0] == '#' || trimmed.substr(0, 2) == "\"#");
}

// The unit a comment line names after "serial:", if it is that line.
std::optional<std::string> SerialOf(std::string_view line) {
  const auto fields = SplitFields(line);
  // The first field holds the comment's own text, with any quoted cell unwrapped, so it starts
  // with '#'. A later comma ends the serial: "# Serial: AB12, note" gives AB12.
  std::string_view text = fields ? std::string_view((*fields)[0]) : Trim(line);
  text = Trim(text.substr(1));  // after the '#'
  // The key matches in any case, and blanks after the '#' and after the key are ignored.
  if (Lower(text.substr(0, kSerialKey.size())) != kSerialKey) return std::nullopt;
  return std::string(Trim(text.substr(kSerialKey.size())));
}

bool AllEmpty(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
}

// A number in the C locale, whatever the process's locale: the whole field, an optional sign.
std::optional<double> Number(std::string_view field) {
  std::string_view digits = field;
  // from_chars takes a minus only; a plus is allowed once, before the digits.
  if (!digits.empty() && digits[0] == '+' && digits.substr(1, 1) != "-") digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole field must parse, so "1.5 dB" is refused, and "inf" or "nan" fail the finiteness
  // check.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Where the three columns stand in a header, or nothing when it does not name each once.
std::optional<std::array<size_t, kColumnCount>> ColumnsOf(const std::vector<std::string>& fields) {
  std::array<size_t, kColumnCount> at;
  for (int column = 0; column < kColumnCount; ++column) {
    const auto named = [&](const std::string& f) { return Lower(f) == kColumns[column]; };
    const auto found = std::find_if(fields.begin(), fields.end(), named);
    // Header names match in any case, so "Port" counts; a column named twice refuses the header.
    if (found == fields.end() || std::count_if(fields.begin(), fields.end(), named) > 1) return std::nullopt;
    at[column] = static_cast<size_t>(found - fields.begin());
  }
  return at;
}

struct Row {
  int port;
  double freqMHz;
  double lossDb;
};

// One data row's values, checked, or the reason it is refused.
std::variant<Row, std::string> RowOf(const std::vector<std::string>& fields, size_t headerFields,
                                     const std::array<size_t, kColumnCount>& at) {
  // A row must reach at least the rightmost named column.
  const size_t needed = *std::max_element(at.begin(), at.end()) + 1;
  // Fields beyond the header's are allowed only empty, as spreadsheets pad rows: one that holds
  // something is most often a number written with a decimal comma.
  size_t used = fields.size();
  while (used > headerFields && fields[used - 1].empty()) --used;
  // Example with a 3-field header: "1,100,0.5,," drops its empty padding to 3 and passes, but
  // "1,100,0,5" keeps 4 and is refused as "4 fields where the header names 3".
  if (fields.size() < needed || used > headerFields)
    return std::to_string(used) + " fields where the header names " + std::to_string(headerFields);
  double values[kColumnCount];
  for (int column = 0; column < kColumnCount; ++column) {
    const std::string& field = fields[at[column]];
    if (field.empty()) return std::string("no ") + kColumns[column];
    const auto value = Number(field);
    if (!value) return Quoted(field) + " is not a number";
    values[column] = *value;
  }
  const std::string& port = fields[at[kPort]];
  // A port like 2.5 is refused here before the range check, so the cast below never truncates.
  if (values[kPort] != std::floor(values[kPort])) return "port " + port + " is not a whole number";
  if (values[kPort] < 1 || values[kPort] > kPathLossPorts) return "port " + port + " is not 1 to 16";
  if (!(values[kFreq] >= kPathLossMinMHz && values[kFreq] <= kPathLossMaxMHz))
    return "frequency " + fields[at[kFreq]] + " MHz is not 1 to 9999";
  if (!(values[kLoss] >= -kPathLossLimitDb && values[kLoss] <= kPathLossLimitDb))
    return "loss " + fields[at[kLoss]] + " dB is not -100 to 100";
  return Row{static_cast<int>(values[kPort]), values[kFreq], values[kLoss]};
}

// The text's encoding, when it is one users save by mistake.
std::optional<Refusal> WrongEncoding(std::string_view text) {
  // Checked on the raw text before the UTF-8 mark is stripped. ReadFile stops reading just past
  // kPathLossMaxBytes, so any larger file lands here.
  if (text.substr(0, 2) == kUtf16LittleBom || text.substr(0, 2) == kUtf16BigBom)
    return Refusal{0, "the file is UTF-16, not UTF-8"};
  if (text.size() > kPathLossMaxBytes) return Refusal{0, "larger than " + std::to_string(kPathLossMaxBytes) + " bytes"};
  return std::nullopt;
}

class Reader {
 public:
  std::optional<Refusal> Read(std::string_view text) {
    if (auto wrong = WrongEncoding(text)) return wrong;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    int number = 0;
    while (!text.empty()) {
      // Lines end at '\n', with a '\r' before it dropped, so CRLF files read the same. A last line
      // without a newline still counts, and every line, blank or comment, takes a number as an
      // editor shows it.
      const size_t end = std::min(text.find('\n'), text.size());
      std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++number;
      if (auto reason = Line(line, number)) return Refusal{number, *reason};
    }
    // Checked only after all lines, so the serial line may follow the data; these refusals carry
    // no line.
    if (!columns_) return Refusal{0, "no header naming port, freq_mhz and loss_db"};
    if (serial_.empty()) return Refusal{0, "no '# serial:' line"};
    return std::nullopt;
  }

  PathLossTable Table() {
    PathLossTable table;
    table.serial = serial_;
    // RowOf keeps ports within 1 to 16, so the index is always in range, and map order puts each
    // port's points in rising frequency.
    for (const auto& [key, point] : points_) table.points[key.first - 1].push_back(point.first);
    return table;
  }

 private:
  std::optional<std::string> Line(std::string_view line, int number) {
    if (IsComment(line)) return Comment(line, number);
    const auto fields = SplitFields(line);
    if (!fields) return std::string("a quote is not closed");
    // Blank or all-comma rows are skipped both before and after the header.
    if (AllEmpty(*fields)) return std::nullopt;
    // The first row that is neither blank nor a comment must be the header, so a file that starts
    // with data is refused on that row.
    if (!columns_) return Header(*fields);
    const auto row = RowOf(*fields, headerFields_, *columns_);
    if (const auto* reason = std::get_if<std::string>(&row)) return *reason;
    // The frequency goes on as written so that a duplicate's message quotes the file's own text.
    return Point(std::get<Row>(row), (*fields)[(*columns_)[kFreq]], number);
  }

  std::optional<std::string> Comment(std::string_view line, int number) {
    const auto serial = SerialOf(line);
    if (!serial) return std::nullopt;
    if (serial->empty()) return std::string("the '# serial:' line names no unit");
    // Other comment lines were ignored above. A second serial line is refused even when it names
    // the same unit.
    if (serialLine_ != 0) return "a second '# serial:' line (the first is line " + std::to_string(serialLine_) + ")";
    serial_ = *serial;
    serialLine_ = number;
    return std::nullopt;
  }

  std::optional<std::string> Header(const std::vector<std::string>& fields) {
    columns_ = ColumnsOf(fields);
    if (!columns_) return std::string("no header naming port, freq_mhz and loss_db");
    headerFields_ = fields.size();
    return std::nullopt;
  }

  std::optional<std::string> Point(const Row& row, const std::string& freqText, int number) {
    // The bound counts points over all ports together: the point after kPathLossMaxPoints is
    // refused.
    if (points_.size() >= static_cast<size_t>(kPathLossMaxPoints))
      return "more than " + std::to_string(kPathLossMaxPoints) + " points";
    // Keys compare exact doubles, so 100 and 100.0 collide while 100 and 100.0001 are separate
    // points.
    const auto [at, added] = points_.emplace(std::make_pair(row.port, row.freqMHz),
                                             std::make_pair(PathLossPoint{row.freqMHz, row.lossDb}, number));
    if (added) return std::nullopt;
    return "port " + std::to_string(row.port) + " at " + freqText + " MHz is listed twice (first on line " +
           std::to_string(at->second.second) + ")";
  }

  std::string serial_;
  int serialLine_ = 0;
  std::optional<std::array<size_t, kColumnCount>> columns_;
  size_t headerFields_ = 0;
  // Each point by port and frequency, so that they come out sorted, with the line it was read on.
  std::map<std::pair<int, double>, std::pair<PathLossPoint, int>> points_;
};

}  // namespace

bool ReadPathLossTable(const std::string& text, const std::string& file, PathLossTable* table, std::string* refusal) {
  Reader reader;
  const auto refused = reader.Read(text);
  if (!refused) {
    *table = reader.Table();
    return true;
  }
  *refusal = "path loss table " + file;
  if (refused->line > 0) *refusal += ", line " + std::to_string(refused->line);
  *refusal += ": " + refused->reason;
  return false;
}

bool PathLossAt(const PathLossTable& table, int port, double freqMHz, double* lossDb) {
  if (port < 1 || port > kPathLossPorts) return false;
  const std::vector<PathLossPoint>& points = table.points[port - 1];
  if (points.empty()) return false;
  // Beyond the port's first or last frequency the end point's loss is held, not extrapolated.
  if (freqMHz <= points.front().freqMHz) {
    *lossDb = points.front().lossDb;
  } else if (freqMHz >= points.back().freqMHz) {
    *lossDb = points.back().lossDb;
  } else {
    // Here freqMHz lies strictly between the ends, so above is neither the first point nor past
    // the last. Example: points (100, 1.0) and (200, 3.0) at 150 MHz give 1.0 + 2.0 × 50 / 100 =
    // 2.0. Frequencies within a port are distinct, so the divisor is never zero.
    const auto above = std::upper_bound(points.begin(), points.end(), freqMHz,
                                        [](double f, const PathLossPoint& point) { return f < point.freqMHz; });
    const PathLossPoint& low = *(above - 1);
    const PathLossPoint& high = *above;
    *lossDb = low.lossDb + (high.lossDb - low.lossDb) * (freqMHz - low.freqMHz) / (high.freqMHz - low.freqMHz);
  }
  return true;
}

}  // namespace pmcore
