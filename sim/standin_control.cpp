// The stand-in's control functions (standin_control.h): a program that loaded it changes its units.
#include "standin_control.h"

#include <exception>
#include <memory>
#include <string>

#include "standin_export.h"
#include "standin_script.h"
#include "standin_units.h"
#include "unit_options.h"

namespace {

// Applies `change` to the unit: 0, or -1 when there is no such unit or the change is refused
// (the reason on standard error, after `name`).
template <typename Change>
int ChangeUnit(int unit, const char* name, Change change) {
  const std::shared_ptr<standin::Unit> target = standin::TheUnits().at(unit);
  if (target == nullptr) return -1;
  try {
    change(*target);
    return 0;
  } catch (const std::exception& error) {
    standin::Complain(std::string(name) + ": " + error.what());
    return -1;
  }
}

}  // namespace

extern "C" {

STANDIN_EXPORT int pmsim_unit_count(void) { return standin::TheUnits().count(); }

STANDIN_EXPORT int pmsim_configure(int unit, const char* options) {
  return ChangeUnit(unit, "pmsim_configure", [options](standin::Unit& target) {
    target.configure(sim::SplitWords(options != nullptr ? options : ""));
  });
}

STANDIN_EXPORT int pmsim_script(int unit, const char* script) {
  return ChangeUnit(unit, "pmsim_script", [script](standin::Unit& target) {
    target.addScript(standin::ParseScript(script != nullptr ? script : ""));
  });
}

STANDIN_EXPORT long long pmsim_command_count(int unit) {
  const std::shared_ptr<standin::Unit> target = standin::TheUnits().at(unit);
  return target != nullptr ? target->received() : -1;
}

STANDIN_EXPORT int pmsim_command(int unit, int age, unsigned char out[64]) {
  const std::shared_ptr<standin::Unit> target = standin::TheUnits().at(unit);
  if (target == nullptr || out == nullptr || !target->command(age, out)) return -1;
  return 64;
}

}  // extern "C"
