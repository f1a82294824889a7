// pmctl info: the unit's serial number, type, port count, band offsets, date, counter and the path
// loss table in use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "command.h"
#include "envelope.h"
#include "exit_codes.h"
#include "path_loss.h"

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

// The path loss table the library has set, as info tells it: its file, whether it was refused,
// the ports it has a loss for, and why it cannot be used when no port can.
struct PathLossState {
  pmclient::TableInUse table;
  std::vector<int> ports;
  std::string reason;  // the library's text when no port has a loss (a refused table, another unit's)
};

PathLossState PathLossOf(const Library& library, const Model& model) {
  PathLossState state;
  state.table = pmclient::PathLossTable(library.api());
  if (state.table.state == pmclient::TableState::kNone) return state;
  const int lastPort = model.ports > 0 ? std::min(model.ports, pmclient::kLastPort) : pmclient::kLastPort;
  for (int port = pmclient::kFirstPort; port <= lastPort; ++port) {
    double lossDb = 0.0;
    // A port's loss is there at any frequency (the end points hold beyond the ends): ask at one.
    const pmclient::Outcome loss = pmclient::PathLossAt(library.api(), port, pmclient::kTraceWindow.lowMHz, &lossDb);
    if (loss.ok) {
      state.ports.push_back(port);
    } else if (state.reason.empty()) {
      state.reason = loss.text;
    }
  }
  // A table some ports have a loss in is in use; the others' readings fail, each with its text.
  if (!state.ports.empty()) state.reason.clear();
  return state;
}

Json PathLossJson(const PathLossState& loss) {
  if (loss.table.state == pmclient::TableState::kNone) return Json(nullptr);
  return Json{{"file", loss.table.file},
              {"refused", loss.table.state == pmclient::TableState::kRefused},
              {"ports", loss.ports},
              {"error", loss.reason.empty() ? Json(nullptr) : Json(loss.reason)}};
}

std::string PathLossLine(const PathLossState& loss) {
  if (loss.table.state == pmclient::TableState::kNone) return "path loss: none\n";
  std::string line = "path loss: " + loss.table.file;
  if (loss.table.state == pmclient::TableState::kRefused) line += " refused";
  if (!loss.reason.empty()) return line + ": " + pmclient::Explained(loss.reason) + "\n";
  line += " (ports";
  for (int port : loss.ports) line += " " + std::to_string(port);
  return line + ")\n";
}

Json InfoJson(const Library& library, const Model& model, int counter, const Json& record, const PathLossState& loss) {
  Json info{{"serial", library.OpenedSerial()}, {"type", model.type}, {"ports", model.ports}};
  for (const pmclient::BandOffset& band : pmclient::kBandOffsets) {
    const std::optional<double> db = Decibels(library.RecordField(band.field));
    info[band.jsonKey] = db ? Json(*db) : Json(nullptr);
  }
  info["date"] = model.date;
  info["counter"] = counter;
  info["path_loss"] = PathLossJson(loss);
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

std::string InfoText(const Library& library, const Model& model, int counter, const Json& record,
                     const PathLossState& loss, bool verbose) {
  std::string text;
  text += "serial: " + library.OpenedSerial() + "\n";
  text += "type: " + model.type + "\n";
  text += "ports: " + std::to_string(model.ports) + "\n";
  for (const pmclient::BandOffset& band : pmclient::kBandOffsets) text += BandOffsetLine(library, band);
  text += "date: " + model.date + "\n";
  text += "counter: " + std::to_string(counter) + "\n";
  text += PathLossLine(loss);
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
  const PathLossState loss = PathLossOf(library, model);
  if (o.json) return EmitOrFail(JsonLine(InfoJson(library, model, counter, record, loss)));
  return EmitOrFail(InfoText(library, model, counter, record, loss, verbose));
}

}  // namespace

Command AddInfoCommand(CLI::App& app, const GlobalOptions& global) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info",
      "The unit: serial number, type, port count, band offsets in dB, the record's date, counter, path loss table");
  info->add_flag("--json", options->json, "one JSON document instead of lines");
  info->footer("-v adds the record's ten fields as the unit holds them; --json always has them (\"record\").");
  return MakeCommand(info, Needs::kUnit, options, [&global](const Library& library, const InfoOptions& o) {
    return Info(library, o, global.verbose);
  });
}

}  // namespace pmctl
