// Kestrel.exe, the operator's viewer on Windows: the program's entry point.
//
// /serial SN (or --serial SN) chooses the unit among several attached: it becomes the library's
// setting PMCORE_UNIT_SERIAL before Pmcore.dll is loaded, which reads it then.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "kestrel.h"
#include "wintext.h"

namespace {

// The C runtime's split of the command line (a -municode program's __wargv).
void TakeSerialOption() {
  for (int i = 1; __wargv != nullptr && i + 1 < __argc; ++i) {
    if (lstrcmpiW(__wargv[i], L"/serial") != 0 && lstrcmpW(__wargv[i], L"--serial") != 0) continue;
    // The library reads it with getenv: the C runtime's copy of the environment, which
    // SetEnvironmentVariable alone does not change.
    SetEnvironmentVariableW(L"PMCORE_UNIT_SERIAL", __wargv[i + 1]);
    _wputenv((std::wstring(L"PMCORE_UNIT_SERIAL=") + __wargv[i + 1]).c_str());
    theApp.m_chosenSerial = kestrel::Narrow(__wargv[i + 1]);
    break;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TakeSerialOption();
  theApp.InitInstance();
  return 0;
}
