/*
 * Formats CSV text and keeps a capture's readings on disk until they are saved. The free functions
 * build the pieces: time stamps from milliseconds, locale-independent decimals, the comment
 * header, column lists, and one row per capture or scan reading. CaptureLog appends raw
 * CaptureRecord structs to a delete-on-close spool file and remembers whether any reading had a
 * relative value or a verdict. Save writes the header, rewinds the spool and writes one row per
 * record, adding the optional columns only when some record used them, then seeks back to the end
 * so that appending can continue.
 */
#include "csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#endif

namespace measure {

namespace {

// The capture log's spool: a temporary file deleted when closed. On Windows, tmpfile() makes it
// in the root folder of the current drive, where a user without administrator rights may not
// create files; the user's temporary folder instead, opened with msvcrt's delete-on-close flag.
std::FILE* OpenSpool() {
#ifdef _WIN32
  wchar_t folder[MAX_PATH + 1] = L"";
  wchar_t path[MAX_PATH + 1] = L"";
  // GetTempFileNameW with 0 as the unique number creates an empty file under a unique name;
  // _wfopen reopens it for binary reading and writing, and "D" deletes it on close. Either failure
  // leaves the log without a spool.
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"pmc", 0, path) == 0) return nullptr;
  return _wfopen(path, L"w+bD");
#else
  return std::tmpfile();
#endif
}

constexpr int64_t kMillisPerSecond = 1000;

std::string Integer(long long value) { return std::to_string(value); }

std::string CannotWrite(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

}  // namespace

std::string TimeStampMs(int64_t ms) {
  // Splits the time into whole seconds for gmtime and a millisecond remainder: ms = 12250 gives 12
  // seconds and ".250Z".
  const std::time_t seconds = static_cast<std::time_t>(ms / kMillisPerSecond);
  std::tm utc{};
#ifdef _WIN32
  // Both calls fill the local tm instead of shared static storage; note that their argument orders
  // differ.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[40];
  // strftime returns the count of characters written, 19 for this pattern, and the string is built
  // from that length.
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % kMillisPerSecond));
  return std::string(text, length) + millis;
}

std::string TimeStamp(Clock::time_point time) {
  return TimeStampMs(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string Decimal(double value, int decimals) {
  char text[64];
  // to_chars always writes a decimal point whatever the process locale; a result that does not fit
  // the 64 bytes yields an empty field.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "";
  std::string out(text, result.ptr);
  // For example, -0.004 with 2 decimals formats as "-0.00"; only the outputs for 2 and 0 decimals
  // are caught.
  if (out == "-0.00" || out == "-0") out.erase(0, 1);  // a level that rounds to zero is 0, not -0
  return out;
}

std::string CsvHeader(const std::string& serial, const std::string& model, const std::string& start,
                      const std::string& columns) {
  return "# serial: " + serial + "\n# model: " + model + "\n# start: " + start + "\n" + columns + "\n";
}

std::string ModelText(const std::string& type, int ports) {
  // For example, ("X", 8) gives "X, 8 ports".
  return (type.empty() ? std::string("?") : type) + ", " + std::to_string(ports) + " ports";
}

std::string CaptureColumns(bool withRelative, bool withVerdict) {
  std::string columns = "time,port,freq_mhz,dbm";
  if (withRelative) columns += ",rel_db";
  if (withVerdict) columns += ",limit";
  return columns;
}

std::string CaptureRow(const CaptureRecord& r, bool withRelative, bool withVerdict) {
  // Fields keep their positions even when empty: a failed reading with both options gives the
  // time, port and frequency followed by three empty fields, six fields for six columns.
  std::string row = TimeStampMs(r.timeMs) + "," + Integer(r.port) + "," + Integer(r.freqMHz) + ",";
  if (r.ok) row += Decimal(r.dbm);
  if (withRelative) row += "," + (r.ok && r.relative ? Decimal(r.relativeDb) : std::string());
  // VerdictText is empty for kNone, so a reading taken without limits leaves the limit column
  // empty even when other rows fill it.
  if (withVerdict) row += std::string(",") + (r.ok ? VerdictText(r.verdict) : "");
  return row;
}

const char kScanColumns[] = "port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db";

std::string ScanCsvRow(const ScanRow& row, int freqMHz) {
  const Stats& s = row.stats;
  std::string text = Integer(row.port) + "," + Integer(freqMHz) + ",";
  // Without a level, ",,," together with the comma already written gives the four empty level
  // fields.
  if (s.HasLevel()) {
    text += Decimal(s.meanDbm) + "," + Decimal(s.min) + "," + Decimal(s.max) + "," + Decimal(s.sigmaDb);
  } else {
    text += ",,,";
  }
  // count and failures are always written; rel_db stays empty unless the row has a relative value.
  text += "," + Integer(static_cast<long long>(s.count)) + "," + Integer(static_cast<long long>(s.failures)) + ",";
  if (row.hasRelative) text += Decimal(row.relativeDb);
  return text;
}

// If OpenSpool fails, spool_ stays null: Append then drops every record and Save reports the
// failure.
CaptureLog::CaptureLog() { spool_ = OpenSpool(); }

CaptureLog::~CaptureLog() {
  if (spool_ != nullptr) std::fclose(spool_);
}

void CaptureLog::Append(const CaptureRecord& record, int64_t startMs) {
  if (spool_ == nullptr) return;
  // The start time is taken only with the first record after construction or Clear; startMs given
  // later is ignored.
  if (records_ == 0) startMs_ = startMs > 0 ? startMs : record.timeMs;
  // Each record is stored as sizeof bytes of the struct and read back the same way in Save. A
  // failed write leaves the record uncounted and the flags unchanged.
  if (std::fwrite(&record, sizeof record, 1, spool_) != 1) return;
  ++records_;
  anyRelative_ = anyRelative_ || (record.ok && record.relative);
  anyVerdict_ = anyVerdict_ || (record.ok && record.verdict != Verdict::kNone);
}

void CaptureLog::Clear() {
  // Reopening empties the spool; the old file goes away when closed because of its delete-on-close
  // mode.
  if (spool_ != nullptr) std::fclose(spool_);
  spool_ = OpenSpool();
  records_ = 0;
  anyRelative_ = anyVerdict_ = false;
}

bool CaptureLog::Save(const std::string& path, const std::string& serial, const std::string& model,
                      std::string* error) {
  // The flush pushes records still in the stdio buffer out to the file, so a write failure shows
  // up here.
  if (spool_ == nullptr || std::fflush(spool_) != 0) {
    *error = "the capture's temporary file could not be written";
    return false;
  }
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // An empty log still gets a header, with the current time as its start.
  const std::string header = CsvHeader(serial, model, records_ > 0 ? TimeStampMs(startMs_) : TimeStamp(Clock::now()),
                                       CaptureColumns(anyRelative_, anyVerdict_));
  std::fputs(header.c_str(), out);
  // rewind is the positioning call C requires between writing and reading on an update stream.
  std::rewind(spool_);
  CaptureRecord record;
  // The loop stops after records_ rows or at the first short read.
  for (size_t i = 0; i < records_ && std::fread(&record, sizeof record, 1, spool_) == 1; ++i) {
    const std::string row = CaptureRow(record, anyRelative_, anyVerdict_) + "\n";
    std::fputs(row.c_str(), out);
  }
  // Seeks back to the end so that a later Append writes after the existing records rather than
  // over them.
  std::fseek(spool_, 0, SEEK_END);
  // Write errors stick in the stream's error flag, so one check covers every fputs; a failing
  // fclose, which flushes, counts as well.
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    *error = CannotWrite(path);
    return false;
  }
  return true;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fputs(text.c_str(), out);
  // The same check as in Save: the error flag covers fputs, and fclose's flush is checked too.
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    *error = CannotWrite(path);
    return false;
  }
  return true;
}

}  // namespace measure
