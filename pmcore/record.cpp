#include "record.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "platform/platform.h"
#include "settings.h"

namespace pmcore {

namespace {

// The unit is given this long after a write-back before the next command.
constexpr uint32_t kAfterWriteBackMs = 100;

enum Field { kName = 0, kType = 1, kDetail3 = 2, kDetail4 = 3, kDate = 4, kCounter = 5, kBand24 = 8, kBand5 = 9 };

// Reads the unit's line into a zero-filled buffer and scans it; a failed read scans nothing.
// Re-reads the record into the unit's held fields. When the unit gives no record, the held
// fields stay as they were and the failure is reported: false, "read flash fail".
bool ReadFields(ControlUnit& unit, int maxFields) {
  char line[kRecordBufferSize] = {};
  if (!unit.ReadFlash(line)) {
    unit.WriteLog("read flash fail");
    SetLastErrorText("read flash fail");
    return false;
  }
  ScanFields(unit, line, maxFields);
  return true;
}

void CopyField(const char* field, char* out) {
  const size_t length = strnlen(field, kInfoFieldSize - 1);
  std::memcpy(out, field, length);
  out[length] = '\0';
}

bool AllDigits(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// A write-back that stops: the operator sees the check that failed in a box, and the caller and
// the unit's log get the reason in every case.
bool RefuseWriteBack(ControlUnit& unit, const char* reason, bool box) {
  if (box) platform::MessageBox(reason, "Error", false);
  unit.WriteLog(reason);
  SetLastErrorText(reason);
  return false;
}

// Record: checks the held fields, writes the line rebuilt with the counter and reads it back.
bool WriteBackRecord(ControlUnit& unit) {
  char(&fields)[kInfoFields][kInfoFieldSize] = unit.info;
  const char* name = fields[kName];
  if (std::strstr(name, "4") == nullptr && std::strstr(name, "8") == nullptr && std::strstr(name, "16") == nullptr)
    return RefuseWriteBack(unit, "Name Invalid", true);
  bool typeKnown = false;
  for (const char* tag : {"T0", "T1", "T3", "T8", "T5"})
    typeKnown = typeKnown || std::strstr(fields[kType], tag) != nullptr;
  if (!typeKnown) return RefuseWriteBack(unit, "Type Invalid", true);
  if (!AllDigits(fields[kCounter])) return RefuseWriteBack(unit, "Counter Invalid", true);
  std::snprintf(fields[kCounter], kInfoFieldSize, "%d", unit.counter);

  char line[kRecordBufferSize] = {};
  const int length = std::snprintf(line, sizeof line, "%s %s %s %s %s %s %s %s %s %s", fields[0], fields[1], fields[2],
                                   fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], fields[9]);
  for (const auto& field : fields) {
    if (field[0] == '\0') return RefuseWriteBack(unit, "Data is NULL", true);
  }
  // A line that "write flash:" cannot carry whole is not written at all.
  if (length < 0 || static_cast<size_t>(length) > kMaxRecordLine)
    return RefuseWriteBack(unit, "Data is too long", true);
  if (!unit.WriteFlash(line)) return RefuseWriteBack(unit, "write flash fail", false);
  char back[kRecordBufferSize] = {};
  if (!unit.ReadFlash(back)) return RefuseWriteBack(unit, "read flash fail", false);
  if (std::strcmp(back, line) != 0) return RefuseWriteBack(unit, "write flash not kept", false);
  return true;
}

}  // namespace

void ScanFields(ControlUnit& unit, const char* line, int maxFields) {
  if (line == nullptr) return;
  const char* p = line;
  for (int field = 0; field < maxFields && field < kInfoFields; ++field) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return;
    const char* start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t length = static_cast<size_t>(p - start);
    if (length > kInfoFieldSize - 1) length = kInfoFieldSize - 1;
    std::memcpy(unit.info[field], start, length);
    unit.info[field][length] = '\0';
  }
}

int PortCountOfName(const char* name) {
  static const struct {
    const char* digits;
    int ports;
  } kPortDigits[] = {{"4", 4}, {"8", 8}, {"16", 16}, {"1", 1}};
  for (const auto& entry : kPortDigits) {
    if (std::strstr(name, entry.digits) != nullptr) return entry.ports;
  }
  return 0;
}

int TypeCodeOfTag(const char* tag) {
  static const struct {
    const char* tag;
    int code;
  } kTypes[] = {{"T0", 0}, {"T5", 0}, {"T1", 1}, {"T8", 8}, {"T3", 3}};
  for (const auto& entry : kTypes) {
    if (std::strcmp(tag, entry.tag) == 0) return entry.code;
  }
  return -1;
}

RecordStep InitUnitRecord(ControlUnit& unit, char (&msg)[kRecordBufferSize], bool factoryWrite) {
  RecordStep step;
  if (factoryWrite) unit.WriteFlash(msg);
  unit.ReadFlash(msg);
  ScanFields(unit, msg, kInfoFields);

  step.portCount = PortCountOfName(unit.info[kName]);
  if (step.portCount == 0) {
    SetLastErrorText("Name Invalid");
    step.result = PMAPI_INIT_RECORD_NAME_INVALID;
    return step;
  }

  const int type = TypeCodeOfTag(unit.info[kType]);
  if (type < 0) {
    LibLog("Type Invalid\n");
    SetLastErrorText("Type Invalid");
    step.result = PMAPI_INIT_RECORD_TYPE_INVALID;
    return step;
  }
  unit.typeCode = type;

  // The conversions cannot fail: a text without a number gives 0.
  unit.counter = RecordInt(unit.info[kCounter]);
  step.band24Offset = DecimalValue(unit.info[kBand24]);
  step.band5Offset = DecimalValue(unit.info[kBand5]);
  return step;
}

bool ReloadRecord(ControlUnit& unit, int* out) {
  const bool read = ReadFields(unit, kInfoFields - 1);
  unit.counter = RecordInt(unit.info[kCounter]);
  *out = unit.counter;
  return read;
}

bool ReadStatus(ControlUnit& unit, int* counter, char* detail4, char* detail3) {
  std::printf("\n");
  const bool read = ReadFields(unit, kInfoFields);
  std::printf("Name: %s\n", unit.info[kName]);
  std::printf("Type: %s\n", unit.info[kType]);
  std::printf("Date: %s\n", unit.info[kDate]);
  std::fflush(stdout);
  unit.counter = RecordInt(unit.info[kCounter]);
  CopyField(unit.info[kDetail3], detail3);
  CopyField(unit.info[kDetail4], detail4);
  *counter = unit.counter;
  return read;
}

bool CopyRecordField(const ControlUnit& unit, int field, char* out) {
  if (field < 0 || field >= kInfoFields) {
    RefuseArgument("PmApi_GetRecordField");
    return false;
  }
  CopyField(unit.info[field], out);
  return true;
}

// The last-error text stays as it was on a refusal, which is how callers tell a refusal from a
// failed write-back.
bool WriteCounter(ControlUnit& unit, const char* code, unsigned int value) {
  if (code == nullptr || GetSettings().counterAccessCode != code) return false;
  if (value > 0xFFFF) return false;
  // The held counter and its field change only when the unit holds the new line, so that the
  // library never reports a counter the unit does not have.
  char(&counterField)[kInfoFieldSize] = unit.info[kCounter];
  char oldField[kInfoFieldSize];
  std::memcpy(oldField, counterField, sizeof oldField);
  const int32_t oldCounter = unit.counter;
  unit.counter = static_cast<int32_t>(value);
  const bool written = WriteBackRecord(unit);
  if (!written) {
    unit.counter = oldCounter;
    std::memcpy(counterField, oldField, sizeof oldField);
  }
  platform::PumpingSleep(kAfterWriteBackMs);
  return written;
}

}  // namespace pmcore
