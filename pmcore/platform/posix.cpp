// Linux implementation of the platform layer.
#include "platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <link.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace pmcore::platform {

namespace {
void ThisModuleMarker() {}
}  // namespace

bool ModulePath(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisModuleMarker), &info) == 0 || info.dli_fname == nullptr) return false;
  const size_t len = std::strlen(info.dli_fname);
  if (len == 0 || len >= size) return false;
  std::memcpy(out, info.dli_fname, len + 1);
  return true;
}

bool HostName(char* out, size_t size, int* errorCode) {
  if (out == nullptr || size == 0) return false;
  if (gethostname(out, size) != 0) {
    if (errorCode != nullptr) *errorCode = errno;
    out[0] = '\0';
    return false;
  }
  out[size - 1] = '\0';  // gethostname need not terminate a truncated name
  return true;
}

uint32_t SystemTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SystemSleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

namespace {
// GTK, wxGTK and Qt all run the thread's messages through GLib's main context. The library
// never loads GLib itself and has no link-time dependency on it: it uses GLib only when the
// process already has it, and looks again until it finds it.
using IterationFn = int (*)(void* context, int mayBlock);
using ThreadDefaultFn = void* (*)();
std::atomic<IterationFn> glibIteration{nullptr};
std::atomic<ThreadDefaultFn> glibThreadDefault{nullptr};

constexpr char kGlibName[] = "libglib-2.0.so.0";

// The path of GLib as the process has loaded it, found among the loaded objects. (dlopen with
// RTLD_NOLOAD would search the library path, open and map the file when GLib is not loaded,
// and every step of MySleep looks.)
struct LoadedGlib {
  char path[PATH_MAX];
  bool found;
};

int FindLoadedGlib(dl_phdr_info* info, size_t /*size*/, void* data) {
  const char* name = info->dlpi_name;
  if (name == nullptr) return 0;
  const char* slash = std::strrchr(name, '/');
  // The soname, or the file it names ("libglib-2.0.so.0.7400.6") when that was loaded by name.
  if (std::strncmp(slash != nullptr ? slash + 1 : name, kGlibName, sizeof kGlibName - 1) != 0) return 0;
  auto* glib = static_cast<LoadedGlib*>(data);
  const size_t length = std::strlen(name);
  if (length >= sizeof glib->path) return 0;
  std::memcpy(glib->path, name, length + 1);
  glib->found = true;
  return 1;
}

IterationFn FindGlib() {
  IterationFn iteration = glibIteration.load(std::memory_order_acquire);
  if (iteration != nullptr) return iteration;
  LoadedGlib loaded;
  loaded.found = false;
  dl_iterate_phdr(FindLoadedGlib, &loaded);
  if (!loaded.found) return nullptr;
  if (void* glib = dlopen(loaded.path, RTLD_LAZY | RTLD_NOLOAD)) {
    glibThreadDefault.store(reinterpret_cast<ThreadDefaultFn>(dlsym(glib, "g_main_context_get_thread_default")));
    iteration = reinterpret_cast<IterationFn>(dlsym(glib, "g_main_context_iteration"));
    glibIteration.store(iteration, std::memory_order_release);
    dlclose(glib);  // drops only the reference that RTLD_NOLOAD took
  }
  return iteration;
}

// Iterations of the main context per call at most. GDK hands over one event per iteration, and
// one user action is several (a click: pointer motion, crossing, press, release, and the
// toolkit's own work they start); the bound keeps a source that is always ready (an idle
// handler that stays installed) from holding MySleep's step for ever.
constexpr int kMaxIterationsPerPump = 64;
}  // namespace

void PumpOneMessage() {
  const IterationFn iteration = FindGlib();
  if (iteration == nullptr) return;
  // A null context is the global default one, which the main thread's toolkit runs.
  const ThreadDefaultFn threadDefault = glibThreadDefault.load();
  void* const context = threadDefault != nullptr ? threadDefault() : nullptr;
  // All that is pending now, not one event: a capture loop that steps MySleep once per reading
  // would otherwise take one event per reading, and with a slow unit a click on stop or exit
  // would be seconds in the handling. An iteration that dispatched nothing means nothing is
  // left (or another thread owns the context).
  for (int i = 0; i < kMaxIterationsPerPump && iteration(context, 0) != 0; ++i) {
  }
}

void MessageBox(const char* text, const char* caption, bool /*errorIcon*/) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  std::fflush(stderr);
}

void RecursiveLock::Create() {}
void RecursiveLock::Destroy() {}
void RecursiveLock::Enter() { mutex_.lock(); }
void RecursiveLock::Leave() { mutex_.unlock(); }

void* LoadLibrary(const char* name) { return name != nullptr ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr; }
void* Symbol(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }
void UnloadLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}
const char* LoadError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

double CLocaleStrtod(const char* text) {
  // One "C" locale object for the process, made on first use and kept until it ends.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return strtod(text, nullptr);  // out of memory: as the process's locale
  return strtod_l(text, nullptr, cLocale);
}

bool MakeFolders(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::string partial;
  const std::string full(path);
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i == full.size() || (full[i] == '/' && i > 0)) {
      partial = full.substr(0, i);
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st = {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pmcore::platform
