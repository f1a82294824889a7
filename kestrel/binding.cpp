/*
 * Loads the library once and resolves its exports into program-wide variables. BindLibrary opens
 * the file and fills g_getPower and g_mySleep, and CurrentBinding reads those back.
 * BindBenchExports resolves the bench window's wider set into g_benchApi from that same open
 * library, so it only finds anything after BindLibrary. BindingFailureText turns a binding result
 * into the failure box's text, and LibraryCall counts the calls in progress for InLibraryCall.
 */
#include "binding.h"

void* g_libraryModule = nullptr;
kestrel::GetPowerFunction g_getPower = nullptr;
kestrel::MySleepFunction g_mySleep = nullptr;
pmapi::Api g_benchApi;

namespace kestrel {

const char kBindingFailureCaption[] = "Load Dll Fail";

namespace {
// The library BindLibrary opened; g_libraryModule is its handle.
pmclient::LoadedLibrary g_library;
}  // namespace

Binding BindLibrary(const char* fileName, std::string* reason) {
  std::string error;
  g_library.OpenFile(fileName, &error);
  // The handle is taken whether or not the open worked; null marks the failure, which
  // CurrentBinding and BindBenchExports both test.
  g_libraryModule = g_library.handle();
  if (g_libraryModule == nullptr) {
    if (reason != nullptr) *reason = error;
    return Binding::kLoadFailed;
  }
  pmapi::Api api;
  const char* missing = g_library.Bind(api, &pmapi::Api::PmApi_GetPower, &pmapi::Api::MySleep);
  // Both pointers are stored even when Bind names a missing export, so whatever was found stays
  // bound, as kExportMissing says.
  g_getPower = api.PmApi_GetPower;
  g_mySleep = api.MySleep;
  if (missing == nullptr) return Binding::kBound;
  if (reason != nullptr) *reason = std::string(missing) + " not found";
  return Binding::kExportMissing;
}

Binding CurrentBinding() {
  if (g_getPower != nullptr && g_mySleep != nullptr) return Binding::kBound;
  return g_libraryModule == nullptr ? Binding::kLoadFailed : Binding::kExportMissing;
}

const char* BindBenchExports() {
  // Cleared first so that nothing from an earlier call survives.
  g_benchApi = pmapi::Api{};
  // With no library nothing can be resolved, so the first export is reported as the one missing.
  if (g_libraryModule == nullptr) return "PmApi_GetPower";
  return g_library.Bind(g_benchApi, &pmapi::Api::PmApi_GetPower, &pmapi::Api::MySleep, &pmapi::Api::PmApi_SetPort,
                        &pmapi::Api::PmApi_GetPower3, &pmapi::Api::PmApi_GetModel, &pmapi::Api::PmApi_GetLastError,
                        &pmapi::Api::PmApi_Get_List, &pmapi::Api::PmApi_Get_Device, &pmapi::Api::PmApi_ClearLastError,
                        &pmapi::Api::PmApi_SetPathLoss, &pmapi::Api::PmApi_ClearPathLoss,
                        &pmapi::Api::PmApi_GetPathLoss, &pmapi::Api::PmApi_GetPathLossFile);
}

std::string BindingFailureText(Binding binding, const char* fileName) {
  switch (binding) {
    case Binding::kBound:
      return "";
    case Binding::kLoadFailed: {
      const char* name = fileName;
      // Keeps what follows the last slash or backslash: "bin/Pmcore.dll" gives "Pmcore.dll".
      for (const char* p = fileName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
      }
      return std::string("Load ") + name + " Fail";
    }
    case Binding::kExportMissing:
      return "Read API Fail";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

namespace {
// A count rather than a flag, so nested LibraryCall objects keep InLibraryCall true until the
// outermost one ends.
int g_libraryCalls = 0;  // Kestrel's library calls in progress
}  // namespace

LibraryCall::LibraryCall() { ++g_libraryCalls; }

LibraryCall::~LibraryCall() { --g_libraryCalls; }

bool InLibraryCall() { return g_libraryCalls > 0; }

}  // namespace kestrel
