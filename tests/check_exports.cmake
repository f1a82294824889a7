# Fails unless the dynamic symbols that LIBRARY defines are exactly the interface of pmapi.h.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected
  MySleep PmApi_ClearLastError PmApi_Close PmApi_GetLastError PmApi_GetLastError2 PmApi_GetPower PmApi_GetPower3 PmApi_GetModel PmApi_Get_Device PmApi_GetInitResult PmApi_GetRecordField
  PmApi_SetPathLoss PmApi_ClearPathLoss PmApi_GetPathLoss PmApi_GetPathLossFile
  PmApi_Get_List PmApi_Init PmApi_RTS PmApi_ReadSta PmApi_SetPort PmApi_WTS
  hid_close hid_enumerate hid_error hid_exit hid_free_enumeration hid_get_feature_report
  hid_get_indexed_string hid_get_manufacturer_string hid_get_product_string
  hid_get_serial_number_string hid_init hid_open hid_open_path hid_read hid_read_timeout
  hid_send_feature_report hid_set_nonblocking hid_write)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports differ:\n  found:    ${exported}\n  expected: ${expected}")
endif()
