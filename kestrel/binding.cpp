#include "binding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>

void* g_libraryModule = nullptr;
kestrel::GetPowerFunction g_getPower = nullptr;
kestrel::MySleepFunction g_mySleep = nullptr;
pmapi::Api g_benchApi;

namespace kestrel {

const char kBindingFailureCaption[] = "Load Dll Fail";

namespace {

#ifdef _WIN32

std::string SystemErrorText(DWORD code) {
  char text[512] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return "error " + std::to_string(code) + (result.empty() ? "" : ": " + result);
}

// The narrow load with Windows' default search order: the program's folder first.
void* OpenLibrary(const char* fileName, std::string* reason) {
  void* library = LoadLibraryA(fileName);
  if (library == nullptr && reason != nullptr) *reason = SystemErrorText(GetLastError());
  return library;
}

auto Lookup(void* library) {
  return [library](const char* name) { return GetProcAddress(static_cast<HMODULE>(library), name); };
}

#else

// Local binding: the library exports hidapi's names with its own signatures, which must not
// take the place of the real hidapi's for anything else in the process. dlmopen into the
// program's own namespace is dlopen; unlike dlopen, sanitizer runtimes leave it alone, where
// their interposed dlopen would search their own run path instead of Kestrel's $ORIGIN.
void* OpenLibrary(const char* fileName, std::string* reason) {
  void* library = dlmopen(LM_ID_BASE, fileName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && reason != nullptr) {
    const char* error = dlerror();
    *reason = error != nullptr ? error : "";
  }
  return library;
}

auto Lookup(void* library) {
  return [library](const char* name) { return dlsym(library, name); };
}

#endif

}  // namespace

#ifdef _WIN32
const char kLibraryFileName[] = "Pmcore.dll";
#else
const char kLibraryFileName[] = "libPmcore.so";
#endif

Binding BindLibrary(const char* fileName, std::string* reason) {
  g_libraryModule = OpenLibrary(fileName, reason);
  if (g_libraryModule == nullptr) return Binding::kLoadFailed;
  pmapi::Api api;
  const char* missing = pmapi::Resolve(api, Lookup(g_libraryModule), &pmapi::Api::PmApi_GetPower, &pmapi::Api::MySleep);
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
  g_benchApi = pmapi::Api{};
  if (g_libraryModule == nullptr) return "PmApi_GetPower";
  return pmapi::Resolve(g_benchApi, Lookup(g_libraryModule), &pmapi::Api::PmApi_GetPower, &pmapi::Api::MySleep,
                        &pmapi::Api::PmApi_SetPort, &pmapi::Api::PmApi_GetPower3, &pmapi::Api::PmApi_GetModel,
                        &pmapi::Api::PmApi_GetLastError, &pmapi::Api::PmApi_Get_List, &pmapi::Api::PmApi_Get_Device,
                        &pmapi::Api::PmApi_ClearLastError);
}

std::string BindingFailureText(Binding binding, const char* fileName) {
  switch (binding) {
    case Binding::kBound:
      return "";
    case Binding::kLoadFailed: {
      const char* name = fileName;
      for (const char* p = fileName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
      }
      return std::string("Load ") + name + " Fail";
    }
    case Binding::kExportMissing:
      return "Read API Fail";
  }
  return "";
}

}  // namespace kestrel
