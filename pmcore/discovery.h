// Finding units: the HID devices enumerated, the units' serial numbers listed, and the one unit
// opened into slot 0.
#pragma once

#include <string>

namespace pmcore {

// Enumerates the HID devices, records the units' serial numbers in listSN and returns how many
// units have one. With a wanted serial number, the path of the unit that has it goes into
// *wantedPath (left alone when none has it).
int EnumDevices(int mode, const std::string& wanted = std::string(), std::string* wantedPath = nullptr);
// True when a unit's serial number is the text wanted, character for character (serial numbers
// are ASCII; each byte of wanted stands for one character).
bool SerialIs(const wchar_t* serial, const std::string& wanted);
// Finds and opens into slot 0 the unit whose serial number is lib.unitSerial, or without one the
// one attached unit. On failure why (kTextSize bytes) holds the last-error text the failure earns.
bool ExecInit_VQ712(int mode, char* why);

}  // namespace pmcore
