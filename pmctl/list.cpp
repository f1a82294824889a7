// pmctl list: the serial numbers of the attached units.
#include <memory>

#include "command.h"

namespace pmctl {

namespace {

struct ListOptions {
  bool json = false;
};

int List(const Library& library, const ListOptions& o) {
  const std::vector<std::string> serials = library.Serials();
  // No unit attached is an answer, not a failure: an empty list.
  if (o.json) return EmitOrFail(JsonLine(Json(serials)));
  std::string lines;
  for (const std::string& serial : serials) lines += serial + "\n";
  return EmitOrFail(lines);
}

}  // namespace

Command AddListCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand("list", "Serial numbers of the attached units, one a line");
  list->add_flag("--json", options->json, "one JSON document instead of lines");
  return MakeCommand(list, Needs::kLibrary, options, List);
}

}  // namespace pmctl
