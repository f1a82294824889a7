#include "path_loss_in_use.h"

#include <cstdio>
#include <fstream>

#include "diagnostics.h"
#include "pmapi.h"
#include "state.h"

namespace pmcore {

namespace {

constexpr int kStatisticPort = 99;  // PmApi_GetPower3's statistic, taken on the port last chosen
constexpr int kHundredsStep = 100;  // ports from here on stand for port / 100
constexpr size_t kReadPiece = 16 * 1024;

// The file's text, at most one byte beyond the reader's bound (which it then refuses), or the
// refusal of a file that cannot be read.
bool ReadFile(const std::string& file, std::string* text, std::string* refusal) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *refusal = "path loss table " + file + ": it cannot be opened";
    return false;
  }
  // In pieces, so that the text takes what the file holds, not the bound.
  char piece[kReadPiece];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text->append(piece, static_cast<size_t>(in.gcount()));
    if (text->size() > kPathLossMaxBytes) break;
  }
  if (in.bad()) {
    *refusal = "path loss table " + file + ": it cannot be read";
    return false;
  }
  return true;
}

PathLossSetting Read(const char* file) {
  PathLossSetting setting;
  setting.file = file;
  std::string text;
  const bool read = ReadFile(setting.file, &text, &setting.refusal) &&
                    ReadPathLossTable(text, setting.file, &setting.table, &setting.refusal);
  setting.status = read ? PathLossSetting::kInUse : PathLossSetting::kRefused;
  return setting;
}

// Puts setting in place; the table is read before, so that readings wait only for the swap.
void Use(PathLossSetting&& setting) {
  LockHold hold;
  lib.pathLoss = std::move(setting);
}

// A unit's serial number as the library gives it to callers (PmApi_Get_Device) and matches the
// setting unitSerial against it: a byte per code unit. A table written from what a tool was told
// is then bound by the same text.
void SerialText(const char16_t* serial, char* out) {
  size_t i = 0;
  for (; i < kSerialUnits && serial[i] != 0; ++i) out[i] = static_cast<char>(serial[i] & 0xFF);
  out[i] = '\0';
}

// The port a reading of port is taken on.
int PortRead(int port) {
  if (port == PORT_UNCHANGED || port == kStatisticPort) port = lib.cuTable[0].chosenPort;
  return port >= kHundredsStep ? port / kHundredsStep : port;
}

}  // namespace

bool SetPathLoss(const char* file) {
  if (file == nullptr || file[0] == '\0') {
    ClearPathLoss();
    return true;
  }
  PathLossSetting setting = Read(file);
  const bool read = setting.status == PathLossSetting::kInUse;
  if (!read) SetLastErrorText(setting.refusal.c_str());
  Use(std::move(setting));
  return read;
}

void ClearPathLoss() { Use(PathLossSetting()); }

void SetPathLossAtLoad(const std::string& file) {
  if (file.empty()) return;
  PathLossSetting setting = Read(file.c_str());
  if (setting.status == PathLossSetting::kRefused) LibLog((setting.refusal + "\n").c_str());
  Use(std::move(setting));
}

bool LossFor(int cuSeq, int port, int freqMHz, double* lossDb, char* failText) {
  const PathLossSetting& setting = lib.pathLoss;
  if (setting.status == PathLossSetting::kNone) {
    *lossDb = 0.0;
    return true;
  }
  const char* file = setting.file.c_str();
  if (setting.status == PathLossSetting::kRefused) {
    std::snprintf(failText, kTextSize, "%s", setting.refusal.c_str());
    return false;
  }
  // Bound to the unit opened there; with none open, the reading fails for that on its own.
  const ControlUnit& unit = lib.cuTable[cuSeq];
  char serial[kSerialUnits + 1];
  SerialText(unit.serial, serial);
  if (unit.open_flag && setting.table.serial != serial) {
    std::snprintf(failText, kTextSize, "path loss table %s is for unit %s, not %s", file, setting.table.serial.c_str(),
                  serial);
    return false;
  }
  const int portRead = PortRead(port);
  if (!PathLossAt(setting.table, portRead, freqMHz, lossDb)) {
    std::snprintf(failText, kTextSize, "no path loss for port %d in %s", portRead, file);
    return false;
  }
  return true;
}

bool LossForReading(int cuSeq, int port, int freqMHz, double* lossDb) {
  char text[kTextSize];
  if (LossFor(cuSeq, port, freqMHz, lossDb, text)) return true;
  SetLastErrorText(text);
  char line[kTextSize + 1];
  std::snprintf(line, sizeof line, "%s\n", text);
  LibLog(line);
  return false;
}

bool LossForCaller(int cuSeq, int port, int freqMHz, double* lossDb) {
  LockHold hold;
  char text[kTextSize];
  if (LossFor(cuSeq, port, freqMHz, lossDb, text)) return true;
  SetLastErrorText(text);
  return false;
}

int PathLossFile(char* out, int size) {
  LockHold hold;
  if (out != nullptr && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", lib.pathLoss.file.c_str());
  return lib.pathLoss.status;
}

}  // namespace pmcore
