// The operating system's services that the library needs, behind one small interface.
// posix.cpp implements it for Linux; win32.cpp for Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pmcore::platform {

// Separator between a folder and a file name in the paths the library builds.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Full path of the library file itself. False when it cannot be read or does not fit.
bool ModulePath(char* out, size_t size);

// The computer's name. False when it is not available; *errorCode then holds the platform's code.
bool HostName(char* out, size_t size, int* errorCode);

// Millisecond tick counter: 32 bits, wrapping. Only differences are meaningful.
uint32_t TickCount();

void SleepMs(uint32_t ms);

// For tests and fuzzing: a tick counter that only SleepMs moves, so waits take no time.
void UseVirtualClock(bool on);

// The platform's own tick counter and sleep, under TickCount and SleepMs (clock.cpp).
uint32_t SystemTickCount();
void SystemSleepMs(uint32_t ms);

// Handles pending window messages of the calling thread, if the process has a message loop to
// take them from. Never blocks. Windows: at most one message per call. Linux: what GLib's main
// context has ready now, iteration after iteration (the whole of a click, which the toolkit
// receives as several events), up to a bound, so that a source that is always ready cannot
// keep the caller.
void PumpOneMessage();

// Waits at least ms milliseconds (and always one step) in steps of 1 ms, handling the thread's
// pending window messages before each step: the one wait of the library's polling and of
// MySleep, so that a window stays responsive while a caller waits for the unit.
void PumpingSleep(uint32_t ms);

// A modal message without owner window. On Linux a single line "<caption>: <text>" on stderr.
void MessageBox(const char* text, const char* caption, bool errorIcon);

// A lock that its holder may enter again; each entry needs its own leave.
class RecursiveLock {
 public:
  void Create();
  void Destroy();
  void Enter();
  void Leave();

 private:
#ifdef _WIN32
  alignas(8) unsigned char section_[64];
#else
  std::recursive_mutex mutex_;
#endif
};

// Loading another shared library by file name and resolving its exports by name.
void* LoadLibrary(const char* name);
void* Symbol(void* library, const char* name);
void UnloadLibrary(void* library);
const char* LoadError();

// What atof gives in the "C" locale, whatever locale the process has set: the C library's own
// conversion (hex, exponents, inf, nan, overflow to HUGE_VAL) with a "C" locale object.
double CLocaleStrtod(const char* text);

// Creates a folder and its missing parents. True when it exists afterwards.
bool MakeFolders(const char* path);

}  // namespace pmcore::platform
