// Pmcore for C++ programs that load the library at run time (dlopen, LoadLibraryA) instead of
// linking it: the list of its exports, a struct of pointers to them, and one function that
// resolves them by name. The pointer types are those of pmapi.h's declarations, so they carry
// the calling convention (stdcall for the PmApi_ functions and MySleep on 32-bit Windows).
//
//   pmapi::Api api;
//   void* library = dlopen("libPmcore.so", RTLD_NOW | RTLD_LOCAL);
//   const char* missing = pmapi::Resolve(api, [&](const char* name) { return dlsym(library, name); },
//                                        &pmapi::Api::PmApi_GetPower, &pmapi::Api::MySleep);
//   if (missing == nullptr) api.PmApi_GetPower(0, 1, 2442, &dBm);
//
// On Windows the lookup is [&](const char* name) { return GetProcAddress(module, name); }.
// Header only (C++17); loading the library, unloading it and the lookup stay the caller's.
#ifndef PMCORE_PMAPI_LOADER_H
#define PMCORE_PMAPI_LOADER_H

#ifndef __cplusplus
#error "pmapi_loader.h is for C++; a C program binds the exports of pmapi.h by hand"
#endif

#include <type_traits>

#include "pmapi.h"

// The exports, each once, in pmapi.h's order: X(name) for every PmApi_ function and MySleep, and
// for the hid_* family.
#define PMAPI_LOADER_FUNCTIONS(X) \
  X(PmApi_ClearLastError)         \
  X(PmApi_GetLastError)           \
  X(PmApi_GetLastError2)          \
  X(MySleep)                      \
  X(PmApi_Init)                   \
  X(PmApi_GetInitResult)          \
  X(PmApi_Close)                  \
  X(PmApi_Get_List)               \
  X(PmApi_Get_Device)             \
  X(PmApi_GetModel)               \
  X(PmApi_ReadSta)                \
  X(PmApi_GetRecordField)         \
  X(PmApi_RTS)                    \
  X(PmApi_WTS)                    \
  X(PmApi_SetPort)                \
  X(PmApi_GetPower)               \
  X(PmApi_GetPower3)              \
  X(PmApi_SetPathLoss)            \
  X(PmApi_ClearPathLoss)          \
  X(PmApi_GetPathLoss)            \
  X(PmApi_GetPathLossFile)
#define PMAPI_LOADER_HID_FUNCTIONS(X) \
  X(hid_init)                         \
  X(hid_exit)                         \
  X(hid_enumerate)                    \
  X(hid_free_enumeration)             \
  X(hid_open)                         \
  X(hid_open_path)                    \
  X(hid_write)                        \
  X(hid_read_timeout)                 \
  X(hid_read)                         \
  X(hid_set_nonblocking)              \
  X(hid_send_feature_report)          \
  X(hid_get_feature_report)           \
  X(hid_close)                        \
  X(hid_get_manufacturer_string)      \
  X(hid_get_product_string)           \
  X(hid_get_serial_number_string)     \
  X(hid_get_indexed_string)           \
  X(hid_error)

namespace pmapi {

// A pointer per export, named as the export; null until resolved.
struct Api {
#define PMAPI_LOADER_POINTER(name) decltype(&::name) name = nullptr;
  PMAPI_LOADER_FUNCTIONS(PMAPI_LOADER_POINTER)
  PMAPI_LOADER_HID_FUNCTIONS(PMAPI_LOADER_POINTER)
#undef PMAPI_LOADER_POINTER
};

// The export's name of a pointer of Api: "MySleep" for &Api::MySleep.
template <typename Pointer>
const char* NameOf(Pointer Api::*slot) {
#define PMAPI_LOADER_NAME_OF(name)                              \
  if constexpr (std::is_same_v<decltype(Api::name), Pointer>) { \
    if (slot == &Api::name) return #name;                       \
  }
  PMAPI_LOADER_FUNCTIONS(PMAPI_LOADER_NAME_OF)
  PMAPI_LOADER_HID_FUNCTIONS(PMAPI_LOADER_NAME_OF)
#undef PMAPI_LOADER_NAME_OF
  return nullptr;
}

namespace detail {

// An address a lookup gave, as the export's own pointer type: an object pointer (dlsym's)
// directly, a function pointer (GetProcAddress's FARPROC) through void (*)(), to and from which
// any function pointer converts without a cast-function-type warning.
template <typename Function, typename Address>
Function AsFunction(Address address) {
  if constexpr (std::is_pointer_v<Address> && std::is_function_v<std::remove_pointer_t<Address>>) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  } else {
    return reinterpret_cast<Function>(address);
  }
}

}  // namespace detail

// Resolves the named pointers of api (&Api::PmApi_GetPower, ...; every export when none is named)
// through lookup, which takes an export's name and gives its address or null (dlsym,
// GetProcAddress). Each named export is looked up, in the order given, even after one is missing,
// so what was found stays bound. Returns the name of the first one not found, or nullptr.
template <typename Lookup, typename... Pointers>
const char* Resolve(Api& api, const Lookup& lookup, Pointers Api::*... slots) {
  const char* missing = nullptr;
  const auto bind = [&](auto slot) {
    const char* name = NameOf(slot);
    api.*slot = detail::AsFunction<std::remove_reference_t<decltype(api.*slot)>>(lookup(name));
    if (api.*slot == nullptr && missing == nullptr) missing = name;
  };
  if constexpr (sizeof...(slots) == 0) {
#define PMAPI_LOADER_BIND(name) bind(&Api::name);
    PMAPI_LOADER_FUNCTIONS(PMAPI_LOADER_BIND)
    PMAPI_LOADER_HID_FUNCTIONS(PMAPI_LOADER_BIND)
#undef PMAPI_LOADER_BIND
  } else {
    (bind(slots), ...);
  }
  return missing;
}

}  // namespace pmapi

#endif  // PMCORE_PMAPI_LOADER_H
