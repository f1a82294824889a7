/* Links against the installed libPmcore.so, includes the installed pmapi.h, and prints the
   library's last-error text and a reading, so the caller can tell the library answered. */
#include <pmapi.h>
#include <stdio.h>

int main(void) {
  double dBm = 0.0;
  PmBool ok = PmApi_GetPower(0, 1, 2442, &dBm);
  printf("consumer: vendor %04X product %04X\n", PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID);
  printf("consumer: reading %s %.2f\n", ok ? "ok" : "failed", dBm);
  printf("consumer: last error [%s]\n", PmApi_GetLastError());
  return 0;
}
