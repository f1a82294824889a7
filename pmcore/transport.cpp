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
  lib.units_open_flag = false;
  lib.init_flag = false;
  lib.unitLost = true;
  lib.lostInCall = true;
  LibLog("Unit lost\n");
  SetLastErrorText("Unit lost");
}

void ControlUnit::DrainAnswers() {
  uint8_t stale[kReportSize];
  for (int i = 0; i < kMaxQueuedAnswers && hidDevice != nullptr; ++i) {
    if (hid_read_timeout(hidDevice, stale, sizeof stale, 0) <= 0) return;
  }
}

void ControlUnit::Poll(bool (*wanted)(const uint8_t* answer), int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    std::memset(inReport, 0, sizeof inReport);
    ExchangeReport(inReport);
    if (wanted(inReport) || hidDevice == nullptr) return;
    MySleep(1);
  }
}

bool ControlUnit::SendSetCode(int32_t code) {
  if (!open_flag) {
    WriteLog("no init");
    return false;
  }
  BuildSetReport(outReport, code);
  const bool exchanged = ExchangeReport(inReport);
  if (exchanged && IsSetAnswerOk(inReport)) return true;
  WriteLog("no ok");
  // An answer that is not this command's own means older answers are queued ahead of ours:
  // take what has arrived, so that the next command reads its own answer again.
  if (exchanged) DrainAnswers();
  return false;
}

bool ControlUnit::WriteFlash(const char* line) {
  switch (BuildWriteFlashReport(outReport, line)) {
    case LineCheck::kMissing:
      WriteLog("write flash: no line");
      return false;
    case LineCheck::kTooLong:
      WriteLog("write flash: line too long");
      return false;
    case LineCheck::kFits:
      break;
  }
  return ExchangeReport(inReport) && IsWriteAcknowledged(inReport);
}

bool ControlUnit::ReadFlash(char* destination) {
  BuildReadFlashReport(outReport);
  if (!ExchangeReport(inReport)) return false;
  if (DecodeRecordAnswer(inReport, destination) != RecordAnswer::kLine) return false;
  std::printf("%s\n", destination);
  std::fflush(stdout);
  return true;
}

}  // namespace pmcore
