#include "binding.h"

#include <dlfcn.h>

#include <cstring>

void* g_libraryModule = nullptr;
kestrel::GetPowerFunction g_getPower = nullptr;
kestrel::MySleepFunction g_mySleep = nullptr;

namespace kestrel {

const char kLibraryFileName[] = "libPmcore.so";
const char kBindingFailureCaption[] = "Load Dll Fail";

namespace {
template <typename Function>
Function Resolve(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}
}  // namespace

Binding BindLibrary(const char* fileName, std::string* reason) {
  // Local binding: the library exports hidapi's names with its own signatures, which must not
  // take the place of the real hidapi's for anything else in the process. dlmopen into the
  // program's own namespace is dlopen; unlike dlopen, sanitizer runtimes leave it alone, where
  // their interposed dlopen would search their own run path instead of Kestrel's $ORIGIN.
  g_libraryModule = dlmopen(LM_ID_BASE, fileName, RTLD_NOW | RTLD_LOCAL);
  if (g_libraryModule == nullptr) {
    if (reason != nullptr) {
      const char* error = dlerror();
      *reason = error != nullptr ? error : "";
    }
    return Binding::kLoadFailed;
  }
  g_getPower = Resolve<GetPowerFunction>(g_libraryModule, "PmApi_GetPower");
  g_mySleep = Resolve<MySleepFunction>(g_libraryModule, "MySleep");
  if (g_getPower == nullptr || g_mySleep == nullptr) {
    if (reason != nullptr) {
      *reason = g_getPower == nullptr ? "PmApi_GetPower not found" : "MySleep not found";
    }
    return Binding::kExportMissing;
  }
  return Binding::kBound;
}

Binding CurrentBinding() {
  if (g_getPower != nullptr && g_mySleep != nullptr) return Binding::kBound;
  return g_libraryModule == nullptr ? Binding::kLoadFailed : Binding::kExportMissing;
}

std::string BindingFailureText(Binding binding, const char* fileName) {
  switch (binding) {
    case Binding::kBound:
      return "";
    case Binding::kLoadFailed: {
      const char* slash = std::strrchr(fileName, '/');
      return std::string("Load ") + (slash != nullptr ? slash + 1 : fileName) + " Fail";
    }
    case Binding::kExportMissing:
      return "Read API Fail";
  }
  return "";
}

}  // namespace kestrel
