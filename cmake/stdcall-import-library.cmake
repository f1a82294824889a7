# Rebuilds the import library of the 32-bit Pmcore.dll so that callers compiled with pmapi.h can
# link it. Pmcore.def exports the stdcall functions under undecorated names ("PmApi_GetPower"),
# while a caller's compiler asks for the decorated symbol ("_PmApi_GetPower@16"). The decorated
# names are taken from the DLL's own symbols, so they are always those the compiler made of
# pmapi.h; the import library then maps each to the undecorated export.
#
#   cmake -DNM=... -DDLLTOOL=... -DDLL=Pmcore.dll -DDEF=Pmcore.def -DIMPORT_LIBRARY=libPmcore.dll.a
#         -DWORK=folder -P stdcall-import-library.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${DLL}")
endif()
file(STRINGS ${DEF} lines)

set(decorated "LIBRARY Pmcore.dll\nEXPORTS\n")
set(exports FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(name STREQUAL "EXPORTS")
    set(exports TRUE)
  elseif(exports AND name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    # The stdcall functions carry their argument bytes; the cdecl ones (hid_*) none.
    if(symbols MATCHES " T _${name}(@[0-9]+)\n")
      string(APPEND decorated "  ${name}${CMAKE_MATCH_1}\n")
    else()
      string(APPEND decorated "  ${name}\n")
    endif()
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/Pmcore-decorated.def "${decorated}")
execute_process(COMMAND ${DLLTOOL} --kill-at -d ${WORK}/Pmcore-decorated.def -D Pmcore.dll -l ${IMPORT_LIBRARY}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not write ${IMPORT_LIBRARY}")
endif()
