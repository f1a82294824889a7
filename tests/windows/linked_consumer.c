/* A C caller that links Pmcore.dll through its import library, built against pmapi.h as a
   user's program is. Building it checks that every export links under the header's calling
   convention (on 32-bit Windows, the decorated stdcall names); running it takes a reading. */
#include <math.h>
#include <stdio.h>

#include "pmapi.h"

typedef void (*AnyFunction)(void);

int main(void) {
  /* Every export, so that the link has to resolve each one. */
  static volatile AnyFunction linked[] = {(AnyFunction)PmApi_Init,
                                          (AnyFunction)PmApi_Close,
                                          (AnyFunction)PmApi_Get_List,
                                          (AnyFunction)PmApi_Get_Device,
                                          (AnyFunction)PmApi_GetModel,
                                          (AnyFunction)PmApi_GetInitResult,
                                          (AnyFunction)PmApi_GetRecordField,
                                          (AnyFunction)PmApi_ReadSta,
                                          (AnyFunction)PmApi_RTS,
                                          (AnyFunction)PmApi_WTS,
                                          (AnyFunction)PmApi_SetPort,
                                          (AnyFunction)PmApi_GetPower,
                                          (AnyFunction)PmApi_GetPower3,
                                          (AnyFunction)PmApi_SetPathLoss,
                                          (AnyFunction)PmApi_ClearPathLoss,
                                          (AnyFunction)PmApi_GetPathLoss,
                                          (AnyFunction)PmApi_GetPathLossFile,
                                          (AnyFunction)PmApi_ClearLastError,
                                          (AnyFunction)PmApi_GetLastError,
                                          (AnyFunction)PmApi_GetLastError2,
                                          (AnyFunction)MySleep,
                                          (AnyFunction)hid_init,
                                          (AnyFunction)hid_exit,
                                          (AnyFunction)hid_enumerate,
                                          (AnyFunction)hid_free_enumeration,
                                          (AnyFunction)hid_open,
                                          (AnyFunction)hid_open_path,
                                          (AnyFunction)hid_write,
                                          (AnyFunction)hid_read_timeout,
                                          (AnyFunction)hid_read,
                                          (AnyFunction)hid_set_nonblocking,
                                          (AnyFunction)hid_send_feature_report,
                                          (AnyFunction)hid_get_feature_report,
                                          (AnyFunction)hid_close,
                                          (AnyFunction)hid_get_manufacturer_string,
                                          (AnyFunction)hid_get_product_string,
                                          (AnyFunction)hid_get_serial_number_string,
                                          (AnyFunction)hid_get_indexed_string,
                                          (AnyFunction)hid_error};
  for (size_t i = 0; i < sizeof linked / sizeof linked[0]; ++i) {
    if (linked[i] == NULL) return 2;
  }

  double dBm = 0;
  if (!PmApi_GetPower(0, 1, 2442, &dBm)) {
    fprintf(stderr, "reading failed: %s\n", PmApi_GetLastError());
    return 1;
  }
  MySleep(1);
  printf("reading: %.2f dBm\n", dBm);
  /* The stand-in's default unit: -23.45 dBm plus its record's offset of 0.5 dB at 2442 MHz. */
  return fabs(dBm - -22.95) < 1e-9 ? 0 : 1;
}
