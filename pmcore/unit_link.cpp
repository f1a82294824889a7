#include "unit_link.h"

#include <cstring>

#include "diagnostics.h"
#include "hid.h"
#include "platform/platform.h"
#include "protocol.h"
#include "settings.h"

namespace pmcore {

namespace {
constexpr size_t kSerialShown = 12;  // code units of a serial number kept; the 13th ends it
}  // namespace

void ToUtf16(const wchar_t* text, size_t count, char16_t* out, size_t units) {
  size_t o = 0;
  for (size_t i = 0; text != nullptr && i < count && text[i] != 0 && o < units; ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      if (o + 2 > units) break;
      out[o++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(c);
    }
  }
  while (o < units) out[o++] = 0;
}

ControlUnit::ControlUnit() {
  unitLog = nullptr;
  cuSeq = 0;
  hidDevice = nullptr;
  Reset();
}

void ControlUnit::TakeSlot(int slot) {
  char name[kTextSize];
  const int length = std::snprintf(name, sizeof name, "%s%cpm%d.log", GetSettings().unitLogFolder.c_str(),
                                   platform::kPathSeparator, slot + 1);
  // A name cut short would be another file: such a unit keeps no log of its own.
  if (length > 0 && static_cast<size_t>(length) < sizeof name) unitLog = std::fopen(name, "a");
  cuSeq = slot;
}

void ControlUnit::Reset() {
  if (hidDevice != nullptr) hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  lost_ = false;
  std::memset(outReport, 0, sizeof outReport);
  std::memset(inReport, 0, sizeof inReport);
  typeCode = 0;
  chosenPort = 0;
  std::memset(info, 0, sizeof info);
  counter = 0;
  std::memset(serial, 0, sizeof serial);
  unitLogRepeats.Reset();
}

// Nothing to release here: the unload step has already completed and closed the unit's log.
ControlUnit::~ControlUnit() = default;

bool ControlUnit::OpenDevice(char16_t* entry) {
  wchar_t found[kSerialShown] = {};
  hidDevice = hid_open(kVendorId, kProductId, found);
  return Opened(found, entry);
}

bool ControlUnit::OpenDeviceAt(char16_t* entry, const char* path, const std::string& wanted) {
  wchar_t found[kSerialShown] = {};
  hidDevice = hid_open_path(path);
  // The unit opened has the serial number wanted, one character a byte.
  for (size_t k = 0; k < kSerialShown && k < wanted.size(); ++k)
    found[k] = static_cast<wchar_t>(static_cast<unsigned char>(wanted[k]));
  return Opened(found, entry);
}

bool ControlUnit::Opened(const wchar_t* found, char16_t* entry) {
  if (hidDevice == nullptr) {
    WriteLog("Open Pmcore Fail.");
    return false;
  }
  if (entry != nullptr) ToUtf16(found, kSerialShown, entry, kSerialShown);  // code unit 12 stays the terminator
  WriteLog("Open Pmcore OK.");
  open_flag = true;
  return true;
}

void ControlUnit::CloseDevice() {
  if (hidDevice == nullptr) return;
  hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  WriteLog("Close Pmcore OK");
  CloseLog();
}

void ControlUnit::WriteLog(const char* text) {
  if (text == nullptr) return;
  // The line with its end, in one piece for the folding of repeated lines; a longer one is
  // written in two pieces and never folded.
  char line[RepeatFolder::kMaxLine];
  const size_t length = std::strlen(text);
  const uint32_t now = platform::TickCount();
  const struct {
    FILE* file;
    RepeatFolder& repeats;
  } logs[] = {{unitLog, unitLogRepeats}, {diagnostics.libLog, diagnostics.libLogRepeats}};
  for (const auto& log : logs) {
    if (log.file == nullptr) continue;
    if (length + 2 < sizeof line) {
      std::memcpy(line, text, length);
      std::memcpy(line + length, "\r\n", 2);
      log.repeats.Write(log.file, line, length + 2, true, now);
    } else {
      log.repeats.Finish(log.file);
      std::fwrite(text, 1, length, log.file);
      std::fwrite("\r\n", 1, 2, log.file);
      std::fflush(log.file);
    }
  }
}

void ControlUnit::CloseLog() {
  if (unitLog == nullptr) return;
  unitLogRepeats.Finish(unitLog);
  std::fclose(unitLog);
  unitLog = nullptr;
  unitLogRepeats.Reset();
}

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
  // A device that refuses a write is gone (unplugged): its handle is released, and the mark
  // tells the library to initialise again before the next call that needs the unit.
  hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  lost_ = true;
  LibLog("Unit lost\n");
  SetLastErrorText("Unit lost");
}

bool ControlUnit::TakeLoss() {
  const bool lost = lost_;
  lost_ = false;
  return lost;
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
    platform::PumpingSleep(1);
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
