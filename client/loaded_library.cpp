#include "loaded_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>

namespace pmclient {

#ifdef _WIN32
const char kLibraryFileName[] = "Pmcore.dll";
#else
const char kLibraryFileName[] = "libPmcore.so";
#endif

namespace {

#ifdef _WIN32

constexpr char kSeparators[] = "/\\";

std::string SystemErrorText(DWORD code) {
  char text[512] = "";
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return "error " + std::to_string(code) + (result.empty() ? "" : ": " + result);
}

std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  wide.pop_back();  // the terminator written
  return wide;
}

// The platform's search order puts the program's folder first for a bare name.
void* OpenNative(const std::string& file, std::string* error) {
  void* library = LoadLibraryW(Wide(file).c_str());
  if (library == nullptr) *error = SystemErrorText(GetLastError());
  return library;
}

std::string ExecutableFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
  const size_t slash = narrow.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : narrow.substr(0, slash + 1);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

#else

constexpr char kSeparators[] = "/";

// Local binding: the library exports hidapi's names with signatures of its own, which must not
// stand in for anything else's. dlmopen into the program's own namespace is dlopen, which
// sanitizer runtimes leave alone (their interposed dlopen searches their own run path, not the
// program's $ORIGIN).
void* OpenNative(const std::string& file, std::string* error) {
  void* library = dlmopen(LM_ID_BASE, file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "";
  }
  return library;
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash + 1 - path));
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

#endif

// The file to open for `where`: the file itself, the library in that folder, or, for "", the
// copy beside the program, else the bare name for the platform's search.
std::string Choose(const std::string& where) {
  if (where.empty()) {
    const std::string beside = ExecutableFolder() + kLibraryFileName;
    return Exists(beside) ? beside : kLibraryFileName;
  }
  if (!IsFolder(where)) return where;
  const bool separated = std::strchr(kSeparators, where.back()) != nullptr;
  return where + (separated ? "" : "/") + kLibraryFileName;
}

}  // namespace

bool LoadedLibrary::OpenFile(const std::string& file, std::string* error) {
  file_ = file;
  handle_ = OpenNative(file, error);
  return handle_ != nullptr;
}

bool LoadedLibrary::Open(const std::string& where, std::string* error) { return OpenFile(Choose(where), error); }

LoadedLibrary::Address LoadedLibrary::Lookup(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<Address>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return reinterpret_cast<Address>(dlsym(handle_, name));
#endif
}

}  // namespace pmclient
