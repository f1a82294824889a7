// Drives Pmcore.dll as a Windows caller does: LoadLibraryA by file name, exports bound with
// GetProcAddress, called through the header's calling convention. Runs under Wine from
// C:\pmcore\bin (tests/windows/wine-run), one scenario per process, since the library finds
// its unit when it is loaded:
//
//   pmcore_wintest standin          the stand-in hidapi and a virtual unit, chosen through the
//                                   environment (PMCORE_HIDAPI, PMSIM_OPTIONS)
//   pmcore_wintest settings-file    the same unit, chosen through Pmcore.ini beside the library
//   pmcore_wintest path-loss        the same, its readings corrected by the path loss table that
//                                   Pmcore.ini names beside the library
//   pmcore_wintest real-hidapi      the hidapi.dll shipped beside Pmcore.dll: Wine has no unit
//   pmcore_wintest missing-hidapi   a hidapi that cannot be loaded
//   pmcore_wintest exit-loaded      the process ends with the library and its unit still open
//
// The stand-in hidapi appends its hid_close and hid_exit calls and its own detach to the file
// PMSIM_CALLS names (set here for every scenario, inherited by the child process).
//
// Prints one line per check and "N passed, M failed"; the exit status is 1 on any failure.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pmapi_loader.h"

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what, const std::string& detail = "") {
  ++(ok ? passed : failed);
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string ReadText(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

constexpr char kLibraryLog[] = "C:\\pmcore\\bin\\Pmcore_KVT.log";
constexpr char kStandin[] = "C:\\pmcore\\standin\\hidapi.dll";
constexpr char kHidapiCalls[] = "C:\\pmcore\\out\\hidapi-calls.txt";

// The library and the exports the scenarios call.
struct Library : pmapi::Api {
  HMODULE module = nullptr;
  std::string standardOutput;  // what the load step printed
  bool bound = false;          // every export named in Load was found
};

// Resolves each named export, with a check of its own.
template <typename... Pointers>
bool Bind(Library& library, Pointers pmapi::Api::*... slots) {
  const auto lookup = [&library](const char* name) { return GetProcAddress(library.module, name); };
  const auto bind = [&](auto slot) {
    const bool found = pmapi::Resolve(library, lookup, slot) == nullptr;
    Check(found, std::string("GetProcAddress finds ") + pmapi::NameOf(slot));
    return found;
  };
  bool all = true;
  ((all = bind(slots) && all), ...);
  return all;
}

// Loads Pmcore.dll by file name with standard output sent to a file meanwhile, so that the
// banner can be read back. The library shares the C runtime's stdout with this program.
Library Load() {
  Library library;
  const char* capture = "C:\\pmcore\\out\\load-output.txt";
  std::fflush(stdout);
  const int saved = _dup(1);
  const int file = _open(capture, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
  _dup2(file, 1);
  library.module = LoadLibraryA("Pmcore.dll");
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(file);
  _close(saved);
  library.standardOutput = ReadText(capture);
  Check(library.module != nullptr, "LoadLibraryA(\"Pmcore.dll\")");
  if (library.module == nullptr) return library;
  using pmapi::Api;
  library.bound = Bind(library, &Api::PmApi_GetPower, &Api::PmApi_GetLastError, &Api::PmApi_SetPort,
                       &Api::PmApi_GetModel, &Api::MySleep, &Api::hid_enumerate, &Api::hid_free_enumeration);
  return library;
}

bool Bound(const Library& library) { return library.module != nullptr && library.bound; }

void CheckBanner(const Library& library) {
  Check(Contains(library.standardOutput, "KVT Power Controllor Unit") &&
            Contains(library.standardOutput, "Dll Ver. " PMCORE_VERSION_STRING) &&
            Contains(library.standardOutput, "Host: "),
        "the load prints the banner and the host line", library.standardOutput);
}

void CheckReading(const Library& library, double expected) {
  double dBm = 0;
  const bool ok = library.PmApi_GetPower(0, 1, 2442, &dBm);
  char detail[128];
  std::snprintf(detail, sizeof detail, "result %d, %.4f dBm, last error \"%s\"", ok, dBm, library.PmApi_GetLastError());
  Check(ok && std::fabs(dBm - expected) < 1e-9, "PmApi_GetPower reads the unit", detail);
}

// ---- MySleep and window messages ----------------------------------------------------------

int handledMessages = 0;

LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP + 1) {
    ++handledMessages;
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

void CheckMessagePump(const Library& library) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = CountingWindow;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "PmcoreTestWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("PmcoreTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  Check(window != nullptr, "a window for posted messages");
  if (window == nullptr) return;

  // One message per 1 ms step: MySleep(0) makes one pass and takes one of the three.
  for (int i = 0; i < 3; ++i) PostMessageA(window, WM_APP + 1, 0, 0);
  handledMessages = 0;
  library.MySleep(0);
  Check(handledMessages == 1, "MySleep(0) dispatches one posted message", std::to_string(handledMessages) + " handled");
  const DWORD start = GetTickCount();
  library.MySleep(100);
  const DWORD waited = GetTickCount() - start;
  Check(handledMessages == 3, "MySleep(100) dispatches the others", std::to_string(handledMessages) + " handled");
  Check(waited >= 100, "MySleep(100) waits at least 100 ms by the tick counter", std::to_string(waited) + " ms");
  DestroyWindow(window);
}

// ---- The library's message boxes ----------------------------------------------------------

struct BoxCloser {
  const char* caption;
  char text[256];
  bool found;
  bool owned;
};

// Waits for a box with the caption, reads its text and presses OK.
DWORD WINAPI CloseBox(LPVOID parameter) {
  auto* closer = static_cast<BoxCloser*>(parameter);
  for (int i = 0; i < 1000; ++i) {
    if (HWND box = FindWindowA("#32770", closer->caption)) {
      Sleep(50);
      closer->owned = GetWindow(box, GW_OWNER) != nullptr;
      GetDlgItemTextA(box, 0xFFFF, closer->text, sizeof closer->text);  // the box's text
      closer->found = true;
      SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      return 0;
    }
    Sleep(10);
  }
  return 1;
}

void CheckDiagnosticBox(const Library& library, const char* serial) {
  BoxCloser closer{"VQ7xx", "", false, false};
  HANDLE thread = CreateThread(nullptr, 0, CloseBox, &closer, 0, nullptr);
  hid_device_info* devices = library.hid_enumerate(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, 57264913);
  WaitForSingleObject(thread, 15000);
  CloseHandle(thread);
  Check(closer.found && std::strcmp(closer.text, serial) == 0,
        "the diagnostic mode shows the unit's serial number in a box the test closes", closer.text);
  Check(!closer.owned, "the box has no owner window");
  Check(devices != nullptr, "hid_enumerate lists the unit");
  library.hid_free_enumeration(devices);
}

// FreeLibrary runs the full unload step. A unit is open only through the stand-in, whose calls
// show that the library closed it through hidapi and let hidapi go.
void CheckUnload(Library& library, bool unitOpen) {
  Check(FreeLibrary(library.module) != FALSE, "FreeLibrary");
  const std::string log = ReadText(kLibraryLog);
  Check(Contains(log, "Leave PmApi_Close") == unitOpen,
        unitOpen ? "the unload step closes the unit" : "the unload step has no unit to close", log);
  Check(GetModuleHandleA("hidapi.dll") == nullptr, "the unload step frees hidapi.dll");
  if (!unitOpen) return;
  const std::string calls = ReadText(kHidapiCalls);
  Check(Contains(calls, "hid_close\n") && Contains(calls, "hid_exit\n") && Contains(calls, "detach: freed\n"),
        "the unload step closes the unit through hidapi, ends it and frees it", calls);
}

// ---- Scenarios -------------------------------------------------------------------------------

void Standin() {
  Library library = Load();
  if (!Bound(library)) return;
  CheckBanner(library);
  Check(Contains(ReadText(kLibraryLog), "Open Pmcore OK."), "Pmcore_KVT.log beside the library");
  Check(Contains(ReadText("C:\\Windows\\pm1.log"), "Open Pmcore OK."), "pm1.log in C:\\Windows");
  Check(FileExists("C:\\Windows\\pm16.log") && ReadText("C:\\Windows\\pm16.log").empty(),
        "pm16.log exists and stays empty");
  CheckReading(library, -23.45 + 0.5);  // the default unit's reading plus its record's offset

  int ports = 0;
  char type[16] = "";
  char* typeOut = type;
  library.PmApi_GetModel(&ports, &typeOut, nullptr, nullptr, nullptr, nullptr, nullptr);
  Check(ports == 16 && std::strcmp(type, "T0") == 0, "PmApi_GetModel", std::to_string(ports) + " ports, " + type);

  Check(!library.PmApi_SetPort(16, 1, 0) && std::strcmp(library.PmApi_GetLastError(), "cuSeq is invalid") == 0,
        "a refused call sets the last-error text", library.PmApi_GetLastError());
  CheckMessagePump(library);
  CheckDiagnosticBox(library, "SIM000000001");
  CheckUnload(library, true);
}

void SettingsFile() {
  {
    // Two missing folders, written with both separators.
    std::ofstream ini("C:\\pmcore\\bin\\Pmcore.ini");
    ini << "[Pmcore]\r\nhidapiLibrary=" << kStandin << "\r\nunitLogFolder=C:\\pmcore\\out\\units/logs\r\n";
  }
  Library library = Load();
  if (!Bound(library)) return;
  CheckReading(library, -23.45 + 0.5);
  Check(Contains(ReadText("C:\\pmcore\\out\\units\\logs\\pm1.log"), "Open Pmcore OK."),
        "pm1.log in the folder Pmcore.ini names, created by the library");
  Check(!FileExists("C:\\Windows\\pm1.log"), "nothing in C:\\Windows");
  CheckUnload(library, true);
}

// The table is read at load from the name Pmcore.ini gives, relative to the library's folder, and
// each reading gets its port's loss; a port the table does not list fails.
void PathLoss() {
  {
    std::ofstream ini("C:\\pmcore\\bin\\Pmcore.ini");
    ini << "[Pmcore]\r\nhidapiLibrary=" << kStandin << "\r\npathLossFile=loss.csv\r\n";
    std::ofstream table("C:\\pmcore\\bin\\loss.csv", std::ios::binary);
    table << "\xEF\xBB\xBF# serial: SIM000000001\r\nport,freq_mhz,loss_db\r\n1,2402,2\r\n1,2482,3\r\n";
  }
  Library library = Load();
  if (!Bound(library) || !Bind(library, &pmapi::Api::PmApi_GetPathLossFile)) return;
  char file[256] = "";
  const int status = library.PmApi_GetPathLossFile(file, sizeof file);
  Check(status == 1 && std::strcmp(file, "C:\\pmcore\\bin\\loss.csv") == 0,
        "the table Pmcore.ini names is in use, from the library's folder", std::to_string(status) + " " + file);
  CheckReading(library, -23.45 + 0.5 + 2.5);
  double dBm = 0;
  const bool read = library.PmApi_GetPower(0, 2, 2442, &dBm);
  Check(!read && dBm == -100 &&
            std::strcmp(library.PmApi_GetLastError(), "no path loss for port 2 in C:\\pmcore\\bin\\loss.csv") == 0,
        "a port the table does not list fails", library.PmApi_GetLastError());
  CheckUnload(library, true);
}

void NoUnit(const char* hidapiLine) {
  Library library = Load();
  if (!Bound(library)) return;
  CheckBanner(library);
  Check(std::strcmp(library.PmApi_GetLastError(), "ExecInit_VQ712 fail") == 0, "the load reports no unit",
        library.PmApi_GetLastError());
  const std::string log = ReadText(kLibraryLog);
  // The shipped hidapi.dll loads and lists no unit; a missing one is said to be missing.
  const bool hidapiLoaded = !Contains(log, "Load hidapi fail: ");
  Check(Contains(log, "No Hardware is found") && Contains(log, "Enter hid_enumerate") &&
            (hidapiLine == nullptr ? hidapiLoaded : Contains(log, hidapiLine)),
        "the library log says why", log);
  double dBm = 0;
  const bool read = library.PmApi_GetPower(0, 1, 2442, &dBm);
  Check(!read && std::strcmp(library.PmApi_GetLastError(), "ExecInit_VQ712 fail") == 0,
        "PmApi_GetPower tries again and fails cleanly", library.PmApi_GetLastError());
  CheckUnload(library, false);
}

// A process that ends with the library loaded and its unit open, without FreeLibrary.
void ExitLoadedChild() {
  Library library = Load();
  if (!Bound(library)) return;
  CheckReading(library, -23.45 + 0.5);
}

// Runs the child above. While a process ends, other DLLs may already be gone and the loader lock
// is held: the unload step leaves hidapi alone (no call, no FreeLibrary; the stand-in sees only
// its own detach) and only completes and closes the logs. The exit is clean.
void ExitLoaded() {
  char command[] = "pmcore_wintest.exe exit-loaded-child";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started =
      CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) != FALSE;
  Check(started, "the child process starts");
  if (!started) return;
  const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  Check(ended && status == 0, "the child reads and exits cleanly", "exit status " + std::to_string(status));
  const std::string calls = ReadText(kHidapiCalls);
  Check(calls == "detach: process exit\n", "hidapi is neither called nor freed as the process ends", calls);
  const std::string log = ReadText(kLibraryLog);
  Check(Contains(log, "Init Pmcore ok") && Contains(log, "Unload at process exit") && !Contains(log, "PmApi_Close"),
        "the library log is complete up to the unload at process exit, without a close", log);
  const std::string unitLog = ReadText("C:\\Windows\\pm1.log");
  Check(Contains(unitLog, "Open Pmcore OK.") && !Contains(unitLog, "Close Pmcore OK"),
        "the unit log holds the open and no close", unitLog);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  CreateDirectoryA("C:\\pmcore\\out", nullptr);
  _putenv((std::string("PMSIM_CALLS=") + kHidapiCalls).c_str());
  if (scenario == "standin") {
    Standin();
  } else if (scenario == "settings-file") {
    SettingsFile();
  } else if (scenario == "path-loss") {
    PathLoss();
  } else if (scenario == "real-hidapi") {
    NoUnit(nullptr);
  } else if (scenario == "missing-hidapi") {
    NoUnit("Load hidapi fail: ");
  } else if (scenario == "exit-loaded") {
    ExitLoaded();
  } else if (scenario == "exit-loaded-child") {
    ExitLoadedChild();
  } else {
    std::printf("usage: pmcore_wintest standin|settings-file|path-loss|real-hidapi|missing-hidapi|exit-loaded\n");
    return 2;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
