/*
 * Turns readings into plain rows, terminal lines, JSON documents and CSV rows, and writes CSV
 * files. Each row function takes a Reading, whose non-empty error marks a failure, and a LossField
 * that adds a loss column or field only while shown. CsvFile wraps a stdio stream and is used in
 * the order Open, WriteHeader, WriteRow any number of times, then Close; every write is flushed
 * and checked. A CsvFile opened on "-" writes to the stream it was handed and never closes it.
 */
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "csv.h"

namespace pmctl {

namespace {

constexpr double kPerUnit = 100.0;  // hundredths

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf returns the length it would have needed, so text longer than 255 characters is cut to
// the buffer; a negative return gives an empty string.
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return length < 0 ? std::string() : std::string(text, std::min<size_t>(length, sizeof text - 1));
}

}  // namespace

std::string Now() { return measure::TimeStamp(measure::Clock::now()); }

const char kPowerColumns[] = "time,port,freq_mhz,dbm,seq,error";
const char kTraceColumns[] = "time,port,freq_mhz,sample,dbm";
const char kLossColumn[] = "loss_db";

namespace {

// A CSV field: quoted, with its quotes doubled, when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
  // E.g. a,b is written "a,b" in quotes, and say "x" is written "say ""x""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Empty when the reading has no sequence number, leaving an empty SEQ field or nothing in a plain
// row.
std::string Seq(const Reading& r) { return r.seq ? std::to_string(*r.seq) : std::string(); }

}  // namespace

std::string PlainRow(const Reading& r) {
  const std::string where = Format("%s %d %d", r.time.c_str(), r.port, r.freqMHz);
  // A failed reading shows '-' where the value would be.
  if (!r.error.empty()) return where + " - " + Seq(r) + " error: " + r.error;
  return where + Format(" %.2f", r.dbm) + (r.seq ? " " + Seq(r) : std::string());
}

std::string LiveLine(const Reading& r) {
  const std::string where = Format("%s  port %d  %d MHz  ", r.time.c_str(), r.port, r.freqMHz);
  return where + (r.error.empty() ? Format("%.2f dBm", r.dbm) : "error: " + r.error);
}

// E.g. -22.954 × 100 = -2295.4, which rounds to -2295 and gives -22.95.
double Hundredths(double dbm) { return std::round(dbm * kPerUnit) / kPerUnit; }

Json ReadingJson(const Reading& r, const LossField& loss) {
  Json json{{"time", r.time}, {"port", r.port}, {"freq_mhz", r.freqMHz}};
  // dbm is null for a failed reading, so a meaningless number is never shown.
  json["dbm"] = r.error.empty() ? Json(Hundredths(r.dbm)) : Json(nullptr);
  // seq and error appear only on readings of a run, which carry a sequence number.
  if (r.seq) {
    json["seq"] = *r.seq;
    json["error"] = r.error.empty() ? Json(nullptr) : Json(r.error);
  }
  AddJsonLoss(loss, &json);
  return json;
}

std::string CsvLoss(const LossField& loss) {
  if (!loss.shown) return std::string();
  // With the column shown but the loss unknown, the field is left empty.
  return loss.db ? Format(",%.2f", *loss.db) : std::string(",");
}

std::string Columns(const std::string& columns, const LossField& loss) {
  return loss.shown ? columns + "," + kLossColumn : columns;
}

std::string JsonLine(const Json& json) {
  // A text from the library that is not valid UTF-8 is written with U+FFFD in its place.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string CsvRow(const Reading& r, const LossField& loss) {
  // A failed reading leaves the dbm field empty; its error text goes through CsvField, since it
  // may hold commas.
  const std::string value = r.error.empty() ? Format("%.2f", r.dbm) : std::string();
  return Format("%s,%d,%d,", r.time.c_str(), r.port, r.freqMHz) + value + "," + Seq(r) + "," + CsvField(r.error) +
         CsvLoss(loss);
}

std::string CsvTraceRow(const Reading& r, int sample, const LossField& loss) {
  // %.0f because trace samples are whole dBm.
  return Format("%s,%d,%d,%d,%.0f", r.time.c_str(), r.port, r.freqMHz, sample, r.dbm) + CsvLoss(loss);
}

CsvFile::~CsvFile() {
  // Standard output is not closed: other output may follow the rows.
  if (file_ != nullptr && !toOutput_) std::fclose(file_);
}

bool CsvFile::Open(const std::string& path, std::FILE* standardOutput, std::string* error) {
  toOutput_ = path == kStandardOutputPath;
  if (toOutput_) {
    path_ = "standard output";
    file_ = standardOutput;
    return true;
  }
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  // *error is set only on failure.
  if (file_ == nullptr) *error = "cannot create " + path + ": " + std::strerror(errno);
  return file_ != nullptr;
}

bool CsvFile::WriteHeader(const std::string& serial, const std::string& type, int ports, const std::string& start,
                          const std::string& columns, std::string* error) {
  std::fputs(measure::CsvHeader(serial, measure::ModelText(type, ports), start, columns).c_str(), file_);
  return Check(error);
}

bool CsvFile::WriteRow(const std::string& row, std::string* error) {
  std::fprintf(file_, "%s\n", row.c_str());
  return Check(error);
}

bool CsvFile::Check(std::string* error) {
  // Flushing on every write makes each row reach the file at once; errno then holds the cause of
  // the failed flush.
  if (std::fflush(file_) == 0 && !std::ferror(file_)) return true;
  *error = "cannot write " + path_ + ": " + std::strerror(errno);
  return false;
}

bool CsvFile::Close(std::string* error) {
  // A second Close, or one without Open, succeeds and does nothing.
  if (file_ == nullptr) return true;
  const bool written = Check(error);
  // Standard output stays open for what comes after the rows.
  const bool closed = toOutput_ || std::fclose(file_) == 0;
  file_ = nullptr;
  // When the flush already failed, its error is kept and not overwritten by that of fclose.
  if (written && !closed) *error = "cannot write " + path_ + ": " + std::strerror(errno);
  return written && closed;
}

}  // namespace pmctl
