#include "transport.h"

#include <cstdio>
#include <cstring>

#include "frame.h"
#include "units.h"

namespace pmcore {

bool ControlUnit::ExchangeReport(uint8_t* destination) {
  // A unit without device fails as a failed write does, and sends nothing.
  if (hidDevice == nullptr) {
    WriteLog("Write_7243 fail");
    return false;
  }
  if (hid_write(hidDevice, outReport, kReportSize) < 0) {
    WriteLog("Write_7243 fail");
    LoseDevice();
    return false;
  }
  std::memset(destination, 0, kReportSize);
  if (hid_read(hidDevice, destination, kReportSize) < 0) {
    WriteLog("read 7243 fail");
    return false;
  }
  return true;
}

void ControlUnit::LoseDevice() {
  // A device that refuses a write is gone (unplugged): its handle is released and the library
  // counts as not initialised, so that the next call that initialises finds the unit again.
  hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  units_open_flag = false;
  init_flag = false;
  unitLost = true;
  lostInCall = true;
  LibLog("Unit lost\n");
  SetLastErrorText("Unit lost");
}

void ControlUnit::DrainAnswers() {
  uint8_t stale[kReportSize];
  for (int i = 0; i < kMaxQueuedAnswers && hidDevice != nullptr; ++i) {
    if (hid_read_timeout(hidDevice, stale, sizeof stale, 0) <= 0) return;
  }
}

bool ControlUnit::SendSetCode(int32_t code) {
  if (!open_flag) {
    WriteLog("no init");
    return false;
  }
  std::memset(outReport, 0, sizeof outReport);
  std::memcpy(outReport + 1, "set", 3);
  outReport[4] = static_cast<uint8_t>(code & 0xFF);
  outReport[5] = static_cast<uint8_t>((code >> 8) & 0xFF);
  const bool exchanged = ExchangeReport(inReport);
  if (exchanged && inReport[0] == 'O' && inReport[1] == 'K') return true;
  WriteLog("no ok");
  // An answer that is not this command's own means older answers are queued ahead of ours:
  // take what has arrived, so that the next command reads its own answer again.
  if (exchanged) DrainAnswers();
  return false;
}

bool ControlUnit::WriteFlash(const char* line) {
  // A longer line would not fit the command: it is refused whole rather than cut, so the
  // unit's flash never receives part of a record.
  if (line == nullptr) {
    WriteLog("write flash: no line");
    return false;
  }
  if (std::strlen(line) > kMaxRecordLine) {
    WriteLog("write flash: line too long");
    return false;
  }
  char command[kCommandTextSize] = {};
  const int length = std::snprintf(command, sizeof command, "write flash:%s", line);
  std::memset(outReport, 0, sizeof outReport);
  std::memcpy(outReport + 1, command, static_cast<size_t>(length));
  return ExchangeReport(inReport) && inReport[0] == 'w' && inReport[12] == 'O' && inReport[13] == 'K';
}

bool ControlUnit::ReadFlash(char* destination) {
  std::memset(outReport, 0, sizeof outReport);
  std::memcpy(outReport + 1, "read flash", 10);
  if (!ExchangeReport(inReport)) return false;
  if (inReport[0] == 0xFF || inReport[1] == 0xFF) return false;  // erased flash
  std::memcpy(destination, inReport, 64);
  destination[64] = '\0';  // a record of 64 characters still ends here
  if (destination[0] == '\0') return false;
  std::printf("%s\n", destination);
  std::fflush(stdout);
  return true;
}

}  // namespace pmcore
