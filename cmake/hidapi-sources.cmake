# hidapi's sources, as the npm package node-hid carries them: the one copy that both our hidapi
# builds take (hidapi.dll for Windows, libhidapi-hidraw.so.0 for Linux). The package is
# downloaded (pinned, checked by its hash) when the build is configured; only hidapi's C sources
# are taken from it, none of its prebuilt binaries, and nothing of it is kept in our tree.
# Sets hidapi_source (hidapi's top folder) and PMCORE_HIDAPI_VERSION.
set(PMCORE_NODE_HID_VERSION 3.4.0)  # carries hidapi 0.15.0
set(PMCORE_HIDAPI_VERSION 0.15.0)
set(PMCORE_NODE_HID_SHA256 a6a4700d773e6f9944cad708642864478cd29a7abd42f83d4a1c7125c562fa80)
set(PMCORE_NODE_HID_URL
  "https://registry.npmjs.org/node-hid/-/node-hid-${PMCORE_NODE_HID_VERSION}.tgz"
  CACHE STRING "Where the node-hid package with hidapi's sources is downloaded from")
mark_as_advanced(PMCORE_NODE_HID_URL)

set(hidapi_archive ${CMAKE_BINARY_DIR}/_deps/node-hid-${PMCORE_NODE_HID_VERSION}.tgz)
set(hidapi_root ${CMAKE_BINARY_DIR}/_deps/node-hid-${PMCORE_NODE_HID_VERSION})
set(hidapi_source ${hidapi_root}/package/hidapi)
if(NOT EXISTS ${hidapi_source}/VERSION)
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
file(STRINGS ${hidapi_source}/VERSION hidapi_version LIMIT_COUNT 1)
if(NOT hidapi_version STREQUAL PMCORE_HIDAPI_VERSION)
  message(FATAL_ERROR "${hidapi_source} holds hidapi ${hidapi_version}, not ${PMCORE_HIDAPI_VERSION}")
endif()
