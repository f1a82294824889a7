# hidapi.dll for the Windows folder, built from hidapi's Windows backend.
include(${CMAKE_CURRENT_LIST_DIR}/hidapi-sources.cmake)

# hid.c compiles the descriptor reconstruction in itself.
add_library(hidapi_windows SHARED ${hidapi_source}/windows/hid.c)
target_include_directories(hidapi_windows PRIVATE ${hidapi_source}/hidapi ${hidapi_source}/windows)
target_compile_definitions(hidapi_windows PRIVATE _CRT_SECURE_NO_WARNINGS)
# Not our code: built as its authors ship it, without our warnings.
target_compile_options(hidapi_windows PRIVATE -w)
set_target_properties(hidapi_windows PROPERTIES OUTPUT_NAME hidapi PREFIX "" C_STANDARD 11)
# Its licence travels with it.
configure_file(${hidapi_source}/LICENSE-bsd.txt ${CMAKE_BINARY_DIR}/bin/hidapi-LICENSE.txt COPYONLY)
