// CSV in pmctl's format: comment lines with the unit's serial number, its model and the start
// time, a line of column names, then one row a reading. Time stamps are UTC, ISO 8601 with
// milliseconds (2025-01-31T12:00:00.250Z); levels carry two decimals with a decimal point,
// whatever the process's locale (a desktop may set one with a decimal comma).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "limit_check.h"
#include "scan.h"

namespace measure {

using Clock = std::chrono::system_clock;

std::string TimeStamp(Clock::time_point time);
std::string TimeStampMs(int64_t msSinceEpoch);
// A number with `decimals` decimals and a decimal point.
std::string Decimal(double value, int decimals = 2);

// "# serial: S\n# model: M\n# start: T\nCOLUMNS\n"
std::string CsvHeader(const std::string& serial, const std::string& model, const std::string& start,
                      const std::string& columns);
// The model line as pmctl writes it: "TYPE, N ports" ("?" for an empty type).
std::string ModelText(const std::string& type, int ports);

// One reading of a capture.
struct CaptureRecord {
  int64_t timeMs = 0;  // since the epoch, UTC
  int16_t port = 0;
  int16_t freqMHz = 0;
  bool ok = false;
  Verdict verdict = Verdict::kNone;  // kNone: no limits set then
  bool relative = false;             // relativeDb holds the value relative to the reference
  float dbm = 0;
  float relativeDb = 0;
};

// time,port,freq_mhz,dbm (pmctl power's columns), then rel_db and limit when asked for.
std::string CaptureColumns(bool withRelative, bool withVerdict);
// A failed reading has an empty dbm (and rel_db, limit) field.
std::string CaptureRow(const CaptureRecord& record, bool withRelative, bool withVerdict);

// port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db
extern const char kScanColumns[];
// A port not reached, or without a successful reading, has empty level fields.
std::string ScanCsvRow(const ScanRow& row, int freqMHz);

// Every reading of a capture, kept on disk (memory stays bounded whatever the capture's length)
// in a temporary file of fixed-size records, until saved as CSV.
class CaptureLog {
 public:
  CaptureLog();
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // startMs: when the capture began (ms since the epoch), the header's start; taken with the
  // first reading after a clear, whose own time stands in when it is 0.
  void Append(const CaptureRecord& record, int64_t startMs = 0);
  size_t size() const { return records_; }
  void Clear();
  // Writes the CSV with the header; the relative and limit columns appear when any reading had
  // them. False with *error set when the file cannot be written (or the log had failed).
  bool Save(const std::string& path, const std::string& serial, const std::string& model, std::string* error);

 private:
  std::FILE* spool_ = nullptr;
  size_t records_ = 0;
  bool anyRelative_ = false;
  bool anyVerdict_ = false;
  int64_t startMs_ = 0;
};

// Writes a whole file; false with *error set.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace measure
