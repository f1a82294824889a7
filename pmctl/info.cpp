// pmctl info: the unit's serial number, type, port count, band offsets, date and counter.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "command.h"
#include "envelope.h"
#include "exit_codes.h"

namespace pmctl {

namespace {

constexpr int kRecordFields = 10;

struct InfoOptions {
  bool json = false;
};

// A band offset as the record holds it, in dB; nullopt when the field is no number.
std::optional<double> Decibels(const std::string& field) {
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (field.empty() || end == field.c_str()) return std::nullopt;
  return value;
}

// The record's ten fields by name, as the unit holds them.
Json RawRecord(const Library& library) {
  static const char* const kNames[kRecordFields] = {"name",    "type",    "detail3", "detail4", "date",
                                                    "counter", "detail7", "detail8", "band24",  "band5"};
  Json record = Json::object();
  for (int field = 0; field < kRecordFields; ++field) record[kNames[field]] = library.RecordField(field);
  return record;
}

Json InfoJson(const Library& library, const Model& model, int counter, const Json& record) {
  Json info{{"serial", library.OpenedSerial()}, {"type", model.type}, {"ports", model.ports}};
  for (const pmclient::BandOffset& band : pmclient::kBandOffsets) {
    const std::optional<double> db = Decibels(library.RecordField(band.field));
    info[band.jsonKey] = db ? Json(*db) : Json(nullptr);
  }
  info["date"] = model.date;
  info["counter"] = counter;
  info["record"] = record;
  return info;
}

std::string BandOffsetLine(const Library& library, const pmclient::BandOffset& band) {
  char line[128];
  const std::string field = library.RecordField(band.field);
  if (const std::optional<double> db = Decibels(field)) {
    std::snprintf(line, sizeof line, "band offset %s: %+.2f dB (added to readings from %d to %d MHz)\n", band.band, *db,
                  band.lowMHz, band.highMHz);
  } else {
    std::snprintf(line, sizeof line, "band offset %s: none (the record holds \"%s\")\n", band.band, field.c_str());
  }
  return line;
}

std::string InfoText(const Library& library, const Model& model, int counter, const Json& record, bool verbose) {
  std::string text;
  text += "serial: " + library.OpenedSerial() + "\n";
  text += "type: " + model.type + "\n";
  text += "ports: " + std::to_string(model.ports) + "\n";
  for (const pmclient::BandOffset& band : pmclient::kBandOffsets) text += BandOffsetLine(library, band);
  text += "date: " + model.date + "\n";
  text += "counter: " + std::to_string(counter) + "\n";
  if (verbose) {
    text += "record:";
    for (const auto& [name, value] : record.items()) text += " " + name + "=" + value.get<std::string>();
    text += "\n";
  }
  return text;
}

int Info(const Library& library, const InfoOptions& o, bool verbose) {
  int counter = 0;
  char detail4[16] = {};
  char detail3[16] = {};
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_ReadSta(0, &counter, detail4, detail3); });
  if (!read.ok) return Fail(kUnitFailed, "record not read", read);
  const Model model = library.GetModel();  // the fields just read
  const Json record = RawRecord(library);
  if (o.json) return EmitOrFail(JsonLine(InfoJson(library, model, counter, record)));
  return EmitOrFail(InfoText(library, model, counter, record, verbose));
}

}  // namespace

Command AddInfoCommand(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info", "The unit: serial number, type, port count, band offsets in dB, the record's date, counter");
  info->add_flag("--json", options->json, "one JSON document instead of lines");
  info->footer("-v adds the record's ten fields as the unit holds them; --json always has them (\"record\").");
  return MakeCommand(info, Needs::kUnit, options, [&global](const Library& library, const InfoOptions& o) {
    return Info(library, o, global.verbose);
  });
}

}  // namespace pmctl
