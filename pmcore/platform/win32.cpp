// Windows implementation of the platform layer.
#include "platform.h"

#include <windows.h>

#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// windows.h maps these names to their ANSI functions; here they are the platform layer's own.
#undef LoadLibrary
#undef MessageBox

namespace pmcore::platform {

static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8,
              "RecursiveLock's storage holds a CRITICAL_SECTION");

namespace {
void ThisModuleMarker() {}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModuleMarker), &module);
  return module;
}
}  // namespace

bool ModulePath(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  const HMODULE module = ThisModule();
  if (module == nullptr) return false;
  const DWORD capacity = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  const DWORD length = GetModuleFileNameA(module, out, capacity);
  // A full buffer means the name was cut.
  if (length == 0 || length >= capacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool HostName(char* out, size_t size, int* errorCode) {
  if (out == nullptr || size == 0) return false;
  DWORD length = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (!GetComputerNameA(out, &length)) {
    if (errorCode != nullptr) *errorCode = static_cast<int>(GetLastError());
    out[0] = '\0';
    return false;
  }
  return true;
}

uint32_t SystemTickCount() { return static_cast<uint32_t>(GetTickCount()); }

void SystemSleepMs(uint32_t ms) { Sleep(ms); }

void PumpOneMessage() {
  // The wide functions hand every window its messages in its own character set, ANSI or
  // Unicode, without a round trip through the system code page.
  MSG message;
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MessageBox(const char* text, const char* caption, bool errorIcon) {
  MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "",
              MB_OK | (errorIcon ? MB_ICONERROR : 0u));
}

void RecursiveLock::Create() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(section_)); }
void RecursiveLock::Destroy() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(section_)); }
void RecursiveLock::Enter() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(section_)); }
void RecursiveLock::Leave() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(section_)); }

void* LoadLibrary(const char* name) {
  if (name == nullptr) return nullptr;
  // A bare file name is looked for beside this library first, so that Pmcore.dll takes the
  // hidapi.dll shipped with it wherever the caller loaded it from; then the system's search.
  if (std::strpbrk(name, "\\/:") == nullptr) {
    char path[MAX_PATH];
    if (ModulePath(path, sizeof path)) {
      char* cut = std::strrchr(path, '\\');
      const size_t folder = cut != nullptr ? static_cast<size_t>(cut - path) + 1 : 0;
      if (folder > 0 && folder + std::strlen(name) < sizeof path) {
        std::memcpy(path + folder, name, std::strlen(name) + 1);
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
          if (HMODULE beside = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return reinterpret_cast<void*>(beside);
        }
      }
    }
  }
  return reinterpret_cast<void*>(LoadLibraryA(name));
}
void* Symbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void UnloadLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}
const char* LoadError() {
  static thread_local char text[256];
  const DWORD code = GetLastError();
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
  if (length == 0) {
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(code));
  } else {
    text[length] = '\0';
  }
  return text;
}

double CLocaleStrtod(const char* text) {
  // One "C" locale object for the process, made on first use and kept until it ends.
  static const _locale_t cLocale = _create_locale(LC_ALL, "C");
  if (cLocale == nullptr) return std::strtod(text, nullptr);  // out of memory: as the process's locale
  return _strtod_l(text, nullptr, cLocale);
}

bool MakeFolders(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const std::string full(path);
  const auto separator = [&full](size_t i) { return full[i] == '\\' || full[i] == '/'; };
  // The part that is not a folder to create: a drive ("C:") or a share ("\\server\share").
  size_t root = full.size() >= 2 && full[1] == ':' ? 2 : 0;
  if (full.size() >= 2 && separator(0) && separator(1)) {
    int found = 0;
    for (root = 2; root < full.size() && !(separator(root) && ++found == 2); ++root) {
    }
  }
  // Each folder along the path.
  for (size_t i = root + 1; i <= full.size(); ++i) {
    if (i < full.size() && !separator(i)) continue;
    const std::string partial = full.substr(0, i);
    if (!CreateDirectoryA(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      const DWORD attributes = GetFileAttributesA(partial.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    }
  }
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace pmcore::platform
