#include "record.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "settings.h"
#include "transport.h"

namespace pmcore {

namespace {

enum Field { kName = 0, kType = 1, kDetail3 = 2, kDetail4 = 3, kDate = 4, kCounter = 5, kBand24 = 8, kBand5 = 9 };

bool ValidUnit(int cuSeq) { return cuSeq >= 0 && cuSeq < kUnitSlots; }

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
  ScanFields(unit.cuSeq, line, maxFields);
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

}  // namespace

void ScanFields(int cuSeq, const char* line, int maxFields) {
  if (!ValidUnit(cuSeq) || line == nullptr) return;
  const char* p = line;
  for (int field = 0; field < maxFields && field < kInfoFields; ++field) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return;
    const char* start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t length = static_cast<size_t>(p - start);
    if (length > kInfoFieldSize - 1) length = kInfoFieldSize - 1;
    std::memcpy(lib.cuTable[cuSeq].info[field], start, length);
    lib.cuTable[cuSeq].info[field][length] = '\0';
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

int InitUnitRecord(ControlUnit& unit, char (&msg)[kRecordBufferSize], bool factoryWrite) {
  const int i = unit.cuSeq;
  if (!ValidUnit(i)) return -3;
  if (factoryWrite) unit.WriteFlash(msg);
  unit.ReadFlash(msg);
  ScanFields(i, msg, kInfoFields);

  const int ports = PortCountOfName(unit.info[kName]);
  if (ports == 0) {
    SetLastErrorText("Name Invalid");
    return -8;
  }
  lib.portCount = ports;

  const int type = TypeCodeOfTag(unit.info[kType]);
  if (type < 0) {
    LibLog("Type Invalid\n");
    SetLastErrorText("Type Invalid");
    return -7;
  }
  unit.typeCode = type;

  try {
    unit.counter = RecordInt(unit.info[kCounter]);
  } catch (...) {
    LibLog("g_counter Exception\n");
    SetLastErrorText("g_counter Exception");
    return -2;
  }
  try {
    lib.band24Offset = DecimalValue(unit.info[kBand24]);
    lib.band5Offset = DecimalValue(unit.info[kBand5]);
  } catch (...) {
    SetLastErrorText("fw loss Exception");
    return -2;
  }
  return 0;
}

bool ControlUnit::ReloadRecord(int* out) {
  const bool read = ReadFields(*this, kInfoFields - 1);
  counter = RecordInt(info[kCounter]);
  *out = counter;
  return read;
}

bool ControlUnit::WriteBackRecord() {
  char(&fields)[kInfoFields][kInfoFieldSize] = info;
  const char* name = fields[kName];
  if (std::strstr(name, "4") == nullptr && std::strstr(name, "8") == nullptr && std::strstr(name, "16") == nullptr)
    return RefuseWriteBack(*this, "Name Invalid", true);
  bool typeKnown = false;
  for (const char* tag : {"T0", "T1", "T3", "T8", "T5"}) typeKnown = typeKnown || std::strstr(fields[kType], tag) != nullptr;
  if (!typeKnown) return RefuseWriteBack(*this, "Type Invalid", true);
  if (!AllDigits(fields[kCounter])) return RefuseWriteBack(*this, "Counter Invalid", true);
  std::snprintf(fields[kCounter], kInfoFieldSize, "%d", counter);

  char line[kRecordBufferSize] = {};
  const int length = std::snprintf(line, sizeof line, "%s %s %s %s %s %s %s %s %s %s", fields[0], fields[1], fields[2],
                                   fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], fields[9]);
  for (const auto& field : fields) {
    if (field[0] == '\0') return RefuseWriteBack(*this, "Data is NULL", true);
  }
  // A line that "write flash:" cannot carry whole is not written at all.
  if (length < 0 || static_cast<size_t>(length) > kMaxRecordLine) return RefuseWriteBack(*this, "Data is too long", true);
  if (!WriteFlash(line)) return RefuseWriteBack(*this, "write flash fail", false);
  char back[kRecordBufferSize] = {};
  if (!ReadFlash(back)) return RefuseWriteBack(*this, "read flash fail", false);
  if (std::strcmp(back, line) != 0) return RefuseWriteBack(*this, "write flash not kept", false);
  return true;
}

}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_ReadSta(int cuSeq, int* counter, char* detail4, char* detail3) {
  if (!ValidUnit(cuSeq)) {
    RefuseUnitIndex();
    return false;
  }
  if (counter == nullptr || detail4 == nullptr || detail3 == nullptr) {
    RefuseArgument("PmApi_ReadSta");
    return false;
  }
  std::printf("\n");
  ControlUnit& unit = lib.cuTable[cuSeq];
  const bool read = ReadFields(unit, kInfoFields);
  const char(&fields)[kInfoFields][kInfoFieldSize] = lib.cuTable[cuSeq].info;
  std::printf("Name: %s\n", fields[kName]);
  std::printf("Type: %s\n", fields[kType]);
  std::printf("Date: %s\n", fields[kDate]);
  std::fflush(stdout);
  try {
    lib.cuTable[cuSeq].counter = RecordInt(fields[kCounter]);
  } catch (...) {
    LibLog("g_counter Exception\n");
    SetLastErrorText("g_counter Exception");
    return false;
  }
  CopyField(fields[kDetail3], detail3);
  CopyField(fields[kDetail4], detail4);
  *counter = lib.cuTable[cuSeq].counter;
  return read;
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_RTS(int cuSeq, int* counter) {
  if (!ValidUnit(cuSeq)) {
    RefuseUnitIndex();
    return false;
  }
  if (counter == nullptr) {
    RefuseArgument("PmApi_RTS");
    return false;
  }
  return lib.cuTable[cuSeq].ReloadRecord(counter);
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_WTS(int cuSeq, const char* code, unsigned int value) {
  if (!ValidUnit(cuSeq)) {
    RefuseUnitIndex();
    return false;
  }
  if (code == nullptr || GetSettings().counterAccessCode != code) return false;
  if (value > 0xFFFF) return false;
  // The held counter and its field change only when the unit holds the new line, so that the
  // library never reports a counter the unit does not have.
  char(&counterField)[kInfoFieldSize] = lib.cuTable[cuSeq].info[kCounter];
  char oldField[kInfoFieldSize];
  std::memcpy(oldField, counterField, sizeof oldField);
  const int32_t oldCounter = lib.cuTable[cuSeq].counter;
  lib.cuTable[cuSeq].counter = static_cast<int32_t>(value);
  const bool written = lib.cuTable[cuSeq].WriteBackRecord();
  if (!written) {
    lib.cuTable[cuSeq].counter = oldCounter;
    std::memcpy(counterField, oldField, sizeof oldField);
  }
  MySleep(100);
  return written;
}

}  // extern "C"
