// The stand-in's attached units: created from PMSIM_OPTIONS and PMSIM_SCRIPT, and what each answers.
#include "standin_units.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

namespace standin {

using sim::Report;

// Flushes at once so that the reason appears in order with any other output, even if the process
// ends soon after.
void Complain(const std::string& text) {
  std::fprintf(stderr, "pmsim-hidapi: %s\n", text.c_str());
  std::fflush(stderr);
}

// The model is built with command recording turned off, while identify reads the latency and
// serial from the same config.
Unit::Unit(const sim::UnitConfig& config) : model_(WithoutRecord(config)) { identify(config); }

// The model's reply comes first, outside this unit's lock, so a script entry can then override it.
// The command is stored in slot received_ % kKeptCommands; for example, the 17th command
// (received_ 16) overwrites slot 0.
std::optional<Report> Unit::answer(const uint8_t* data, size_t length, Clock::time_point* due) {
  std::optional<Report> reply = model_.answer(data, length);
  int delayMs = delayMs_.load(std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    Report& kept = kept_[static_cast<size_t>(received_ % kKeptCommands)];
    kept.fill(0);
    if (data != nullptr) std::copy_n(data, std::min(length, kept.size()), kept.begin());
    ++received_;
    // Each command uses up one scripted answer, in the order they were added. kNone drops the
    // reply and kBytes replaces it, while any other kind keeps the model's reply. A non-negative
    // delay replaces the unit's latency for this answer only.
    if (!script_.empty()) {
      const ScriptedAnswer next = script_.front();
      script_.pop_front();
      if (next.kind == ScriptedAnswer::Kind::kNone) reply.reset();
      if (next.kind == ScriptedAnswer::Kind::kBytes) reply = next.bytes;
      if (next.delayMs >= 0) delayMs = next.delayMs;
    }
  }
  // An answer without latency is readable at once, whatever the clock says.
  *due = delayMs > 0 ? Clock::now() + std::chrono::milliseconds(delayMs) : Clock::time_point::min();
  return reply;
}

// Starts from the model's current config, so options change only what they name. Recording stays
// off, setConfig restarts the model's reading sequence, and identify refreshes the latency and
// serial.
void Unit::configure(const std::vector<std::string>& options) {
  sim::UnitConfig config = model_.config();
  sim::UnitOptions::ApplyTo(config, options);
  config.recordCommands = false;
  model_.setConfig(config);
  identify(config);
}

void Unit::addScript(const std::vector<ScriptedAnswer>& answers) {
  std::lock_guard<std::mutex> hold(mutex_);
  script_.insert(script_.end(), answers.begin(), answers.end());
}

long long Unit::received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

// Age 0 is the latest command. With received_ 20, age 3 reads slot (20 - 1 - 3) % 16 = 0. Ages
// past the kept or received commands give false. out must hold a full 64-byte report.
bool Unit::command(int age, unsigned char* out) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (age < 0 || age >= kKeptCommands || age >= received_) return false;
  const Report& kept = kept_[static_cast<size_t>((received_ - 1 - age) % kKeptCommands)];
  std::copy(kept.begin(), kept.end(), out);
  return true;
}

std::wstring Unit::serial() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return serial_;
}

sim::UnitConfig Unit::WithoutRecord(sim::UnitConfig config) {
  config.recordCommands = false;  // the stand-in keeps the last few commands itself
  return config;
}

// A negative delay is stored as 0, and a missing serial becomes an empty string. Each byte of the
// serial is widened to one wide character.
void Unit::identify(const sim::UnitConfig& config) {
  delayMs_.store(std::max(0, config.answerDelayMs));
  const std::string serial = config.serial.value_or("");
  std::lock_guard<std::mutex> hold(mutex_);
  serial_.assign(serial.begin(), serial.end());
}

// The first call creates the units under the lock; every later call returns the stored result.
bool Units::ready() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!created_) create();
  return valid_;
}

// ready() takes and releases the lock itself, so the lock is taken again here for the lookup.
std::shared_ptr<Unit> Units::at(int index) {
  if (!ready()) return nullptr;
  std::lock_guard<std::mutex> hold(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= units_.size()) return nullptr;
  return units_[static_cast<size_t>(index)];
}

int Units::count() {
  if (!ready()) return 0;
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(units_.size());
}

// Runs with the lock held by ready(). created_ is set first, so a failure is never retried. Any
// failure clears the units and leaves valid_ false, so count() gives 0 and at() gives nullptr.
void Units::create() {
  created_ = true;
  try {
    const char* options = std::getenv("PMSIM_OPTIONS");
    const std::vector<sim::UnitConfig> configs =
        sim::ParseUnitOptions(options != nullptr ? sim::SplitWords(options) : std::vector<std::string>{});
    for (const sim::UnitConfig& config : configs) units_.push_back(std::make_shared<Unit>(config));
  } catch (const std::exception& error) {
    Complain(std::string("PMSIM_OPTIONS: ") + error.what());
    units_.clear();
    return;
  }
  // An empty PMSIM_SCRIPT counts as unset. The script goes only to the first unit.
  if (const char* file = std::getenv("PMSIM_SCRIPT"); file != nullptr && *file != '\0') {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      Complain(std::string("PMSIM_SCRIPT: cannot read ") + file);
      units_.clear();
      return;
    }
    try {
      if (!units_.empty()) units_.front()->addScript(ParseScript(text.str()));
    } catch (const std::exception& error) {
      Complain(std::string("PMSIM_SCRIPT: ") + error.what());
      units_.clear();
      return;
    }
  }
  valid_ = true;
}

// Constructed on the first call, so the environment is read only when the units are first needed.
Units& TheUnits() {
  static Units units;
  return units;
}

}  // namespace standin
