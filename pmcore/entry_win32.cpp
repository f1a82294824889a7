// The library's entry point on Windows: the load step at process attach, the unload step at
// process detach. Built into Pmcore.dll only, so that programs linking the library's parts
// directly (the tests) run no load step.
#include <windows.h>

#include "load.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      pmcore::LoadStep();
      break;
    case DLL_PROCESS_DETACH:
      // reserved is null when FreeLibrary unloads the library, and set when the process ends.
      if (reserved == nullptr) {
        pmcore::UnloadStep();
      } else {
        pmcore::UnloadAtProcessExit();
      }
      break;
    default:  // thread attach and detach: nothing to do
      break;
  }
  return TRUE;
}
