// What pmctl writes: time stamps, rows on standard output, JSON and CSV files.
//
// Time stamps are UTC in ISO 8601 with milliseconds: 2025-01-31T12:00:00.250Z. Power values
// carry two decimals (in JSON: rounded to hundredths), trace samples (whole dBm by nature) none.
// Numbers always use a decimal point: pmctl never sets a locale. JSON is written by
// nlohmann::json, one document a line.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pmctl {

using Json = nlohmann::ordered_json;  // fields in the order written

// The current time as a time stamp.
std::string Now();

// One power value at a time, port and frequency. Readings of a power run carry their slot's
// sequence number; a failed one carries why it failed instead of a value.
struct Reading {
  std::string time;
  int port = 0;
  int freqMHz = 0;
  double dbm = 0;
  std::optional<long long> seq;
  std::string error;  // not empty: the reading failed, dbm means nothing
};

// While a path loss table is in use, rows carry the loss the library added to their readings:
// loss_db, a JSON field and the last CSV column (null or empty when the library could not say).
// Without a table neither is there, so that the output stays as it was.
struct LossField {
  bool shown = false;
  std::optional<double> db;
};

// "TIME PORT FREQ DBM [SEQ]", or "TIME PORT FREQ - SEQ error: WHY": one row for a pipe.
std::string PlainRow(const Reading& reading);
// "TIME  port P  F MHz  DBM dBm" (or "error: WHY"): the line a terminal shows.
std::string LiveLine(const Reading& reading);
// {"time":"...","port":P,"freq_mhz":F,"dbm":DBM|null[,"seq":N,"error":"WHY"|null][,"loss_db":DB|null]}
Json ReadingJson(const Reading& reading, const LossField& loss = {});
// "TIME,PORT,FREQ,DBM,SEQ,ERROR[,LOSS]" (kPowerColumns)
std::string CsvRow(const Reading& reading, const LossField& loss = {});
// "TIME,PORT,FREQ,SAMPLE,DBM[,LOSS]": one sample of a trace.
std::string CsvTraceRow(const Reading& reading, int sample, const LossField& loss = {});
// The loss_db field of a CSV row: "" when not shown, else "," and the loss ("," alone when the
// library could not say).
std::string CsvLoss(const LossField& loss);
// The columns of a CSV file, with loss_db last when shown.
std::string Columns(const std::string& columns, const LossField& loss);
// Adds loss_db to a JSON document (ordered or not) when shown: the loss in hundredths of a dB, or
// null.
template <typename Document>
void AddJsonLoss(const LossField& loss, Document* json);
// A value in dBm (or dB) rounded to hundredths, the unit's resolution, so that JSON shows -22.95
// rather than the nearest binary fraction of a sum.
double Hundredths(double dbm);
// One JSON document and a line end.
std::string JsonLine(const Json& json);

extern const char kPowerColumns[];
extern const char kTraceColumns[];
extern const char kLossColumn[];  // "loss_db": the column and the JSON field

template <typename Document>
void AddJsonLoss(const LossField& loss, Document* json) {
  if (loss.shown) (*json)[kLossColumn] = loss.db ? Document(Hundredths(*loss.db)) : Document(nullptr);
}

// The file name that stands for standard output in every file option.
constexpr const char kStandardOutputPath[] = "-";

// A CSV file: comment lines with the unit's serial number, model and the start time, a line of
// column names, then rows, each written out at once (so that an interrupted run keeps them).
class CsvFile {
 public:
  CsvFile() = default;
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
  ~CsvFile();

  // Creates (or empties) the file; "-" writes to standardOutput instead, and then nothing but the
  // CSV may go there. False with *error set when it cannot.
  bool Open(const std::string& path, std::FILE* standardOutput, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  // The rows go to standard output ("-").
  bool ToOutput() const { return toOutput_; }
  // The header of pmctl's CSV format (measure/csv.h) for the unit of that serial number, type and
  // port count. False with *error set when the file could not be written.
  bool WriteHeader(const std::string& serial, const std::string& type, int ports, const std::string& start,
                   const std::string& columns, std::string* error);
  bool WriteRow(const std::string& row, std::string* error);
  bool Close(std::string* error);

 private:
  bool Check(std::string* error);

  std::FILE* file_ = nullptr;
  bool toOutput_ = false;
  std::string path_;
};

}  // namespace pmctl
