// Kestrel's binding of the Pmcore library: loaded at run time by its file name through the client
// layer's loader (client/loaded_library.h), two exports resolved by name. The library is never
// unloaded; it goes with the process.
#pragma once

#include <string>

#include "loaded_library.h"
#include "pmapi_loader.h"

namespace kestrel {

using GetPowerFunction = decltype(pmapi::Api::PmApi_GetPower);
using MySleepFunction = decltype(pmapi::Api::MySleep);

// The library file Kestrel binds: "libPmcore.so" (Kestrel carries the run path $ORIGIN, so the
// copy beside it is found first), "Pmcore.dll" on Windows (the program's folder comes first in
// Windows' search order).
using pmclient::kLibraryFileName;
extern const char kBindingFailureCaption[];  // "Load Dll Fail"

enum class Binding {
  kBound,          // both exports resolved
  kLoadFailed,     // the library could not be loaded: nothing is bound
  kExportMissing,  // loaded, but an export is missing: whatever was found stays bound
};

// Loads the library (the platform's normal search for a bare file name) and resolves
// PmApi_GetPower into g_getPower, then MySleep into g_mySleep. On failure, reason (when not
// null) receives the loader's explanation, for the debug output.
Binding BindLibrary(const char* fileName, std::string* reason = nullptr);
// What the program-wide variables hold now: bound only when both functions are.
Binding CurrentBinding();
// The text of the failure box: "Load libPmcore.so Fail", "Load Pmcore.dll Fail" (the file's name
// without its folder) or "Read API Fail".
std::string BindingFailureText(Binding binding, const char* fileName = kLibraryFileName);

// The further exports the bench window uses (PmApi_SetPort, PmApi_GetPower3, PmApi_GetModel,
// PmApi_GetLastError, PmApi_Get_List, PmApi_Get_Device, PmApi_ClearLastError and the four of path
// loss), resolved into g_benchApi from the
// library BindLibrary loaded, together with the two of the dialog. Each one missing stays null
// and the bench window does without it. Returns the name of the first one missing, or nullptr;
// nothing is resolved when no library is loaded.
const char* BindBenchExports();

// Marks one of Kestrel's library calls (a reading, a switch, a trace, a count) while it runs.
// The library's waits inside such a call handle window events, so a handler may run inside it;
// the library's exchange with the unit is not re-entrant, so a handler must not call the library
// while one is in progress (InLibraryCall). MySleep on its own is no such call: handlers run in
// its wait by design, and a capture started there runs inside it.
class LibraryCall {
 public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;
};
bool InLibraryCall();

}  // namespace kestrel

// Program-wide, all null at start; written only by BindLibrary.
extern void* g_libraryModule;
extern kestrel::GetPowerFunction g_getPower;
extern kestrel::MySleepFunction g_mySleep;
// The bench window's exports; all null until BindBenchExports.
extern pmapi::Api g_benchApi;
