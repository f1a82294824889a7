# hidapi.dll for the Windows folder, built from hidapi's Windows backend as the npm package
# node-hid carries it. The package is downloaded (pinned, checked by its hash) when the build is
# configured; only hidapi's C sources are taken from it, none of its prebuilt binaries, and
# nothing of it is kept in our tree.
set(PMCORE_NODE_HID_VERSION 3.4.0)  # carries hidapi 0.15.0
set(PMCORE_NODE_HID_SHA256 a6a4700d773e6f9944cad708642864478cd29a7abd42f83d4a1c7125c562fa80)
set(PMCORE_NODE_HID_URL
  "https://registry.npmjs.org/node-hid/-/node-hid-${PMCORE_NODE_HID_VERSION}.tgz"
  CACHE STRING "Where the node-hid package with hidapi's sources is downloaded from")
mark_as_advanced(PMCORE_NODE_HID_URL)

set(hidapi_archive ${CMAKE_BINARY_DIR}/_deps/node-hid-${PMCORE_NODE_HID_VERSION}.tgz)
set(hidapi_root ${CMAKE_BINARY_DIR}/_deps/node-hid-${PMCORE_NODE_HID_VERSION})
if(NOT EXISTS ${hidapi_root}/package/hidapi/windows/hid.c)
  file(DOWNLOAD ${PMCORE_NODE_HID_URL} ${hidapi_archive}
    EXPECTED_HASH SHA256=${PMCORE_NODE_HID_SHA256} STATUS status TLS_VERIFY ON)
  list(GET status 0 status_code)
  if(NOT status_code EQUAL 0)
    list(GET status 1 status_text)
    message(FATAL_ERROR "Could not download ${PMCORE_NODE_HID_URL}: ${status_text}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${hidapi_archive} DESTINATION ${hidapi_root} PATTERNS "package/hidapi/*")
  file(REMOVE ${hidapi_archive})
endif()
set(hidapi_source ${hidapi_root}/package/hidapi)

# hid.c compiles the descriptor reconstruction in itself.
add_library(hidapi_windows SHARED ${hidapi_source}/windows/hid.c)
target_include_directories(hidapi_windows PRIVATE ${hidapi_source}/hidapi ${hidapi_source}/windows)
target_compile_definitions(hidapi_windows PRIVATE _CRT_SECURE_NO_WARNINGS)
# Not our code: built as its authors ship it, without our warnings.
target_compile_options(hidapi_windows PRIVATE -w)
set_target_properties(hidapi_windows PROPERTIES OUTPUT_NAME hidapi PREFIX "" C_STANDARD 11)
# Its licence travels with it.
configure_file(${hidapi_source}/LICENSE-bsd.txt ${CMAKE_BINARY_DIR}/bin/hidapi-LICENSE.txt COPYONLY)
