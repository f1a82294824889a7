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
  if (!InUnitTable(cuSeq) || line == nullptr) return;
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
  if (!InUnitTable(i)) return PMAPI_INIT_OTHER_FAILURE;
  if (factoryWrite) unit.WriteFlash(msg);
  unit.ReadFlash(msg);
  ScanFields(i, msg, kInfoFields);

  const int ports = PortCountOfName(unit.info[kName]);
  if (ports == 0) {
    SetLastErrorText("Name Invalid");
    return PMAPI_INIT_RECORD_NAME_INVALID;
  }
  lib.portCount = ports;

  const int type = TypeCodeOfTag(unit.info[kType]);
  if (type < 0) {
    LibLog("Type Invalid\n");
    SetLastErrorText("Type Invalid");
    return PMAPI_INIT_RECORD_TYPE_INVALID;
  }
  unit.typeCode = type;

  // The conversions cannot fail: a text without a number gives 0.
  unit.counter = RecordInt(unit.info[kCounter]);
  lib.band24Offset = DecimalValue(unit.info[kBand24]);
  lib.band5Offset = DecimalValue(unit.info[kBand5]);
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
  for (const char* tag : {"T0", "T1", "T3", "T8", "T5"})
    typeKnown = typeKnown || std::strstr(fields[kType], tag) != nullptr;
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
  if (length < 0 || static_cast<size_t>(length) > kMaxRecordLine)
    return RefuseWriteBack(*this, "Data is too long", true);
  if (!WriteFlash(line)) return RefuseWriteBack(*this, "write flash fail", false);
  char back[kRecordBufferSize] = {};
  if (!ReadFlash(back)) return RefuseWriteBack(*this, "read flash fail", false);
  if (std::strcmp(back, line) != 0) return RefuseWriteBack(*this, "write flash not kept", false);
  return true;
}

}  // namespace pmcore

using namespace pmcore;

namespace {
// Both re-reads of the record, and of its counter, fail alike when they meet an exception.
constexpr FaultTexts kRecordReadException{"g_counter Exception\n", "g_counter Exception"};
}  // namespace

extern "C" {

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_ReadSta(int cuSeq, int* counter, char* detail4, char* detail3) {
  const Export call("PmApi_ReadSta", kRecordReadException);
  return call.Run<PmBool>(false, [&] {
    if (!call.Unit(cuSeq) || !call.Given(counter, detail4, detail3)) return false;
    std::printf("\n");
    ControlUnit& unit = lib.cuTable[cuSeq];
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
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetRecordField(int cuSeq, int field, char* out) {
  const Export call("PmApi_GetRecordField");
  return call.Run<PmBool>(false, [&] {
    if (!call.Unit(cuSeq) || !call.Given(out)) return false;
    if (field < 0 || field >= kInfoFields) {
      RefuseArgument("PmApi_GetRecordField");
      return false;
    }
    CopyField(lib.cuTable[cuSeq].info[field], out);
    return true;
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_RTS(int cuSeq, int* counter) {
  const Export call("PmApi_RTS", kRecordReadException);
  return call.Run<PmBool>(false, [&] {
    return call.Unit(cuSeq) && call.Given(counter) && lib.cuTable[cuSeq].ReloadRecord(counter);
  });
}

// A wrong or missing access code and a value above 65535 are refused without a word: the
// last-error text stays as it was, which is how callers tell a refusal from a failed write-back.
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_WTS(int cuSeq, const char* code, unsigned int value) {
  const Export call("PmApi_WTS");
  return call.Run<PmBool>(false, [&] {
    if (!call.Unit(cuSeq)) return false;
    if (code == nullptr || GetSettings().counterAccessCode != code) return false;
    if (value > 0xFFFF) return false;
    // The held counter and its field change only when the unit holds the new line, so that the
    // library never reports a counter the unit does not have.
    ControlUnit& unit = lib.cuTable[cuSeq];
    char(&counterField)[kInfoFieldSize] = unit.info[kCounter];
    char oldField[kInfoFieldSize];
    std::memcpy(oldField, counterField, sizeof oldField);
    const int32_t oldCounter = unit.counter;
    unit.counter = static_cast<int32_t>(value);
    const bool written = unit.WriteBackRecord();
    if (!written) {
      unit.counter = oldCounter;
      std::memcpy(counterField, oldField, sizeof oldField);
    }
    MySleep(100);
    return written;
  });
}

}  // extern "C"
