// The link to one unit: its device, its report buffers, its log (pmN.log), and the exchanges
// that make up every command (exchange, poll, drain, set code, flash read and write). A link
// knows only its own unit: when the device goes away it marks itself lost, and the library
// state, one floor up, reacts to that.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pmapi.h"
#include "repeats.h"
#include "sizes.h"

namespace pmcore {

// The ids of a unit's HID device.
constexpr unsigned short kVendorId = PMCORE_VENDOR_ID;
constexpr unsigned short kProductId = PMCORE_PRODUCT_ID;
constexpr int kMaxQueuedAnswers = 64;  // stale answers taken at most when a command is out of step

class ControlUnit {
 public:
  ControlUnit();
  ~ControlUnit();
  ControlUnit(const ControlUnit&) = delete;
  ControlUnit& operator=(const ControlUnit&) = delete;

  // Makes this the unit of table slot `slot`: its index, and its log pm<slot + 1>.log in the
  // unit log folder, appended to.
  void TakeSlot(int slot);
  // Opens the first device with the unit's ids; 12 code units of its serial number go into entry
  // (13 code units).
  bool OpenDevice(char16_t* entry);
  // Opens the device at path, which discovery found to have the serial number wanted.
  bool OpenDeviceAt(char16_t* entry, const char* path, const std::string& wanted);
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
  // Releases a device that has gone away and marks the link lost ("Unit lost").
  void LoseDevice();
  // True once when the device went away since the last time asked: the library state takes the
  // mark and reacts to it.
  bool TakeLoss();
  // Reads away the answers that have already arrived, without waiting.
  void DrainAnswers();
  // Sends the command in outReport again and again, at most polls times with a pumping sleep of
  // 1 ms after each answer of another kind, until an answer of the kind wanted is in inReport or
  // the unit has gone away.
  void Poll(bool (*wanted)(const uint8_t* answer), int polls);
  // "set" with bits 0-15 of code; true when the unit answered "OK".
  bool SendSetCode(int32_t code);
  // "write flash:" with a record line of at most 51 characters; true when acknowledged.
  bool WriteFlash(const char* line);
  // "read flash": the 64 answer bytes into destination (room for 65; byte 64 is set to 0).
  // True when a record text came back.
  bool ReadFlash(char* destination);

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

 private:
  // Logs the outcome of an open and marks the unit open when it did.
  bool Opened(const wchar_t* found, char16_t* entry);
  bool lost_ = false;
};

// Copies at most `count` characters of a wide text (it ends earlier at a zero) into `units`
// UTF-16 code units, zero-filling the rest. Characters outside the BMP take two code units and
// are dropped whole when only one is left.
void ToUtf16(const wchar_t* text, size_t count, char16_t* out, size_t units);

}  // namespace pmcore
