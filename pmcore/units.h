// One attached unit as the library holds it, and the discovery and opening of units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pmapi.h"
#include "repeats.h"

namespace pmcore {

constexpr int kUnitSlots = 16;
constexpr int kInfoFields = 10;
constexpr int kInfoFieldSize = 16;
constexpr int kSerialUnits = 13;  // UTF-16 code units of one serial-number entry
constexpr int kTextSize = 256;

// An index of the unit table.
inline bool InUnitTable(int cuSeq) { return cuSeq >= 0 && cuSeq < kUnitSlots; }

class ControlUnit {
 public:
  ControlUnit();
  ~ControlUnit();
  ControlUnit(const ControlUnit&) = delete;
  ControlUnit& operator=(const ControlUnit&) = delete;

  // Opens the device at path, or without one the first device with the unit's ids; 12 code units
  // of its serial number go into entry (13 code units).
  bool OpenDevice(char16_t* entry, const char* path = nullptr);
  // Releases the device and closes the unit's log.
  void CloseDevice();
  // Back to the state of a unit never opened, keeping its log (LibraryState::Reset).
  void Reset();
  // Appends text and CR LF to the unit's log and to the library log, flushing both.
  void WriteLog(const char* text);
  // Completes the unit's log (the repeats it still holds) and closes it.
  void CloseLog();

  // Report transport: outReport out, one answer into destination (65 bytes).
  bool ExchangeReport(uint8_t* destination);
  // Releases a device that has gone away and leaves the library to initialise again.
  void LoseDevice();
  // Reads away the answers that have already arrived, without waiting.
  void DrainAnswers();
  // Sends the command in outReport again and again, at most polls times with MySleep(1) after
  // each answer of another kind, until an answer of the kind wanted is in inReport or the unit
  // has gone away.
  void Poll(bool (*wanted)(const uint8_t* answer), int polls);
  // "set" with bits 0-15 of code; true when the unit answered "OK".
  bool SendSetCode(int32_t code);
  // "write flash:" with a record line of at most 51 characters; true when acknowledged.
  bool WriteFlash(const char* line);
  // "read flash": the 64 answer bytes into destination (room for 65; byte 64 is set to 0).
  // True when a record text came back.
  bool ReadFlash(char* destination);

  // Record: checks the held fields, writes the line rebuilt with the counter and reads it back.
  bool WriteBackRecord();
  // Re-reads nine fields and the counter into *out.
  bool ReloadRecord(int* out);

  // Readings. errText receives the failure text (256 bytes).
  // One power value in dBm at freqMHz, from the unit's text answer.
  bool ReadPowerText(int freqMHz, double* dBm, char* errText);
  // Sixty samples at freqMHz, after switching unit 0 to port unless it is PORT_UNCHANGED.
  bool ReadTrace(int port, int freqMHz, double* samples, char* errText);
  // Port switch, text reading, plausibility checks and band offset, under the library lock.
  bool ReadPowerGuarded(int port, int freqMHz, double* dBm, char* errText);

  int32_t cuSeq;
  bool open_flag;
  hid_device* hidDevice;
  uint8_t outReport[65];
  uint8_t inReport[65];
  FILE* unitLog;
  RepeatFolder unitLogRepeats;  // folds the lines of unitLog that repeat
  int32_t typeCode;
  // The port the caller last asked this unit for (Init's reset makes it 0).
  int32_t chosenPort;
  // The unit's record as last read: ten fields of up to 15 characters.
  char info[kInfoFields][kInfoFieldSize];
  int32_t counter;                // the record's counter
  char16_t serial[kSerialUnits];  // the serial number of the opened unit (12 code units and an end)
};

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

// Marks the start of a caller's call into an export that initialises on demand.
void BeginCall();
// Initialises the library when it is not: PmApi_Init's result, or 1 when it already is. After a
// unit was lost, the port its caller last chose is selected again behind Init's reset to port 0.
// Fails (-1, last-error text untouched) in the call that found the unit gone.
int InitOnDemand();

}  // namespace pmcore
