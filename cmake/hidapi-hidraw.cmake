# The library's own hidapi on Linux: hidapi's hidraw backend, built from the same checked sources
# as hidapi.dll. Debian 12's libhidapi-hidraw0 (0.13.1) frees its device in hid_open_path when a
# node opens but does not answer the descriptor request (a unit being plugged in or leaving) and
# then writes the failure text into it; 0.14.0 fixed that. The copy lives in a folder of the
# library's own beside it (bin/pmcore/ here, lib/.../pmcore/ installed), under the usual file
# name, so that no other program finds it on its search path; the library loads it first.
include(${CMAKE_CURRENT_LIST_DIR}/hidapi-sources.cmake)
find_package(Threads REQUIRED)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

set(PMCORE_HIDAPI_FOLDER pmcore)
set(PMCORE_HIDAPI_FILE libhidapi-hidraw.so.0)

add_library(hidapi_hidraw SHARED ${hidapi_source}/linux/hid.c)
target_include_directories(hidapi_hidraw PRIVATE ${hidapi_source}/hidapi)
target_link_libraries(hidapi_hidraw PRIVATE PkgConfig::UDEV Threads::Threads)
# Not our code: built as its authors ship it, without our warnings.
target_compile_options(hidapi_hidraw PRIVATE -w)
target_link_options(hidapi_hidraw PRIVATE -Wl,-soname,${PMCORE_HIDAPI_FILE})
set_target_properties(hidapi_hidraw PROPERTIES
  OUTPUT_NAME hidapi-hidraw SUFFIX .so.0 C_STANDARD 11
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${PMCORE_HIDAPI_FOLDER})
# Its licence travels with it.
configure_file(${hidapi_source}/LICENSE-bsd.txt
  ${CMAKE_BINARY_DIR}/bin/${PMCORE_HIDAPI_FOLDER}/hidapi-LICENSE.txt COPYONLY)

# The library looks for it there, relative to its own folder.
target_compile_definitions(pmcore_parts PRIVATE
  PMCORE_OWN_HIDAPI="${PMCORE_HIDAPI_FOLDER}/${PMCORE_HIDAPI_FILE}")
add_dependencies(Pmcore hidapi_hidraw)
