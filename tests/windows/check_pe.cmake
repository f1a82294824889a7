# Checks the shipped Pmcore.dll from its file, as a caller's loader and compiler see it:
#   - it exports exactly the interface of pmapi.h, under undecorated names;
#   - it imports only DLLs that every Windows has (the runtime is linked in statically);
#   - on 32-bit Windows, each stdcall export (the PmApi_ functions and MySleep) returns with a
#     ret that pops 4 bytes per argument, and each hid_* export (cdecl) with a plain ret.
# Usage: cmake -DOBJDUMP=... -DLIBRARY=Pmcore.dll -DPOINTER_SIZE=4|8 -P check_pe.cmake
cmake_minimum_required(VERSION 3.25)

# Each stdcall export with its number of 4-byte arguments, as declared in pmapi.h.
set(stdcall_exports
  PmApi_Init:2 PmApi_GetInitResult:0 PmApi_Close:0 PmApi_Get_List:1 PmApi_Get_Device:1 PmApi_GetModel:7 PmApi_GetRecordField:3
  PmApi_ReadSta:4 PmApi_RTS:2 PmApi_WTS:3 PmApi_SetPort:3 PmApi_GetPower:4 PmApi_GetPower3:4
  PmApi_SetPathLoss:1 PmApi_ClearPathLoss:0 PmApi_GetPathLoss:4 PmApi_GetPathLossFile:2
  PmApi_ClearLastError:0 PmApi_GetLastError:0 PmApi_GetLastError2:1 MySleep:1)
set(cdecl_exports
  hid_init hid_exit hid_enumerate hid_free_enumeration hid_open hid_open_path hid_write
  hid_read_timeout hid_read hid_set_nonblocking hid_send_feature_report hid_get_feature_report
  hid_close hid_get_manufacturer_string hid_get_product_string hid_get_serial_number_string
  hid_get_indexed_string hid_error)
set(system_dlls advapi32.dll kernel32.dll msvcrt.dll user32.dll)

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" header_lines "${headers}")

# ---- Exports: names, and the address each name leads to --------------------------------------
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${headers}")
set(image_base ${CMAKE_MATCH_1})
set(exported "")
set(section "")
foreach(line IN LISTS header_lines)
  if(line MATCHES "Export Address Table")
    set(section addresses)
  elseif(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(section STREQUAL "addresses" AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+) Export RVA")
    set(rva_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] ([A-Za-z_][A-Za-z0-9_@]*)$")
    list(APPEND exported ${CMAKE_MATCH_2})
    set(export_index_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  elseif(line STREQUAL "")
    set(section "")
  endif()
endforeach()

set(expected ${cdecl_exports})
foreach(entry IN LISTS stdcall_exports)
  string(REGEX REPLACE ":.*" "" name ${entry})
  list(APPEND expected ${name})
endforeach()
list(SORT expected)
list(SORT exported)
if(NOT exported STREQUAL expected)
  fail("exports differ:\n    found:    ${exported}\n    expected: ${expected}")
endif()

# ---- Imports -----------------------------------------------------------------------------------
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  fail("no imports found")
endif()
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${import}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST system_dlls)
    fail("imports ${dll}, which is not a system DLL")
  endif()
endforeach()

# ---- Calling conventions of the 32-bit build ------------------------------------------------------
# The code an export's address leads to, up to the next symbol: the ret instructions in it.
function(returns_of name out)
  set(index ${export_index_${name}})
  math(EXPR address "0x${image_base} + 0x${rva_${index}}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x0*" "" address "${address}")
  string(REGEX MATCH "\n0*${address} <[^>]+>:\n([^\n]+\n)+" body "${disassembly}")
  string(REGEX MATCHALL "\tret[^\n]*" rets "${body}")
  set(${out} "${rets}" PARENT_SCOPE)
  if(body STREQUAL "")
    set(${out} "no code at ${address}" PARENT_SCOPE)
  endif()
endfunction()

if(POINTER_SIZE EQUAL 4 AND NOT failures)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY} OUTPUT_VARIABLE disassembly RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
  endif()
  foreach(entry IN LISTS stdcall_exports)
    string(REGEX MATCH "^([^:]+):([0-9]+)$" _ ${entry})
    set(name ${CMAKE_MATCH_1})
    set(arguments ${CMAKE_MATCH_2})
    math(EXPR bytes "4 * ${arguments}" OUTPUT_FORMAT HEXADECIMAL)
    if(bytes STREQUAL "0x0")
      set(wanted "ret")
    else()
      set(wanted "ret    \\$${bytes}")
    endif()
    returns_of(${name} rets)
    if(NOT rets)
      fail("${name}: no ret found")
    endif()
    foreach(ret IN LISTS rets)
      string(STRIP "${ret}" ret)
      if(NOT ret MATCHES "^${wanted}$")
        fail("${name} (stdcall, ${arguments} arguments) returns with '${ret}', not '${wanted}'")
      endif()
    endforeach()
  endforeach()
  foreach(name IN LISTS cdecl_exports)
    returns_of(${name} rets)
    foreach(ret IN LISTS rets)
      string(STRIP "${ret}" ret)
      if(NOT ret STREQUAL "ret")
        fail("${name} (cdecl) returns with '${ret}', not a plain ret")
      endif()
    endforeach()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY}: exports, imports and calling conventions as expected")
