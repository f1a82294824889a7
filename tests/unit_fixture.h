// One virtual unit behind the hidapi stand-in, opened by Init, with helpers to read back what
// reached it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library_fixture.h"

class OpenUnitTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    hid.devices = {fake::Device{}};
  }

  sim::UnitModel& unit() { return *hid.devices.front().unit; }

  // Sets the unit's flash line (nullopt: erased) before the library reads it.
  void SetRecord(std::optional<std::string> record) {
    sim::UnitConfig config = unit().config();
    config.record = std::move(record);
    unit().setConfig(config);
  }

  // Codes of the "set" commands the unit received, in order.
  std::vector<uint16_t> SetCodes() const {
    std::vector<uint16_t> codes;
    for (const auto& command : hid.devices.front().unit->commands()) {
      if (command.size() >= 5 && command[0] == 's' && command[1] == 'e' && command[2] == 't')
        codes.push_back(static_cast<uint16_t>(command[3] | (command[4] << 8)));
    }
    return codes;
  }

  // The command words the unit received, in order ("set", "read flash", "write flash:LINE").
  std::vector<std::string> Commands() const {
    std::vector<std::string> words;
    for (const auto& command : hid.devices.front().unit->commands()) {
      std::string text(reinterpret_cast<const char*>(command.data()), 3);
      if (text != "set") text = std::string(reinterpret_cast<const char*>(command.data()));
      words.push_back(text);
    }
    return words;
  }
};
