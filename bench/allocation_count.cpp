// Counts the heap allocations of the whole process (the library and the stand-in hidapi
// included) by standing in front of the C library's malloc, calloc and realloc. Under a
// sanitizer, which has its own allocator in front, nothing is counted.
#include "allocation_count.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PMBENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PMBENCH_SANITIZED 1
#endif

#if defined(PMBENCH_SANITIZED)

namespace bench {
bool AllocationsCounted() { return false; }
long long Allocations() { return 0; }
}  // namespace bench

#else

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

std::atomic<long long> allocations{0};
MallocFn realMalloc = nullptr;
CallocFn realCalloc = nullptr;
ReallocFn realRealloc = nullptr;
FreeFn realFree = nullptr;

// dlsym itself may allocate while the real functions are looked up: from here.
alignas(alignof(std::max_align_t)) char early[16384];
size_t earlyUsed = 0;
bool resolving = false;

bool IsEarly(const void* p) {
  return p >= static_cast<const void*>(early) && p < static_cast<const void*>(early + sizeof early);
}

void* EarlyAllocation(size_t size) {
  const size_t step = alignof(std::max_align_t);
  const size_t rounded = (size + step - 1) / step * step;
  if (earlyUsed + rounded > sizeof early) return nullptr;
  void* p = early + earlyUsed;
  earlyUsed += rounded;
  return p;  // zero: the buffer is static and never reused
}

bool Resolve() {
  if (realMalloc != nullptr) return true;
  if (resolving) return false;
  resolving = true;
  realMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  realCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  realRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
  return realMalloc != nullptr;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  if (!Resolve()) return EarlyAllocation(size);
  allocations.fetch_add(1, std::memory_order_relaxed);
  return realMalloc(size);
}

void* calloc(size_t count, size_t size) {
  if (!Resolve()) return EarlyAllocation(count * size);
  allocations.fetch_add(1, std::memory_order_relaxed);
  return realCalloc(count, size);
}

void* realloc(void* p, size_t size) {
  if (!Resolve()) return nullptr;
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (IsEarly(p)) {
    void* moved = realMalloc(size);
    const size_t left = static_cast<size_t>(early + sizeof early - static_cast<char*>(p));
    if (moved != nullptr) std::memcpy(moved, p, size < left ? size : left);
    return moved;
  }
  return realRealloc(p, size);
}

void free(void* p) {
  if (p == nullptr || IsEarly(p)) return;
  if (Resolve()) realFree(p);
}

}  // extern "C"

namespace bench {
bool AllocationsCounted() { return true; }
long long Allocations() { return allocations.load(std::memory_order_relaxed); }
}  // namespace bench

#endif
