/* A stand-in for libPmcore.so with only what Kestrel binds: PmApi_GetPower (a steady -20 dBm)
 * and, unless built without it, MySleep (returns at once). */
#include <stdbool.h>

__attribute__((visibility("default"))) bool PmApi_GetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  (void)cuSeq;
  (void)port;
  (void)freqMHz;
  if (dBm == 0) return false;
  *dBm = -20.0;
  return true;
}

#ifndef WITHOUT_MYSLEEP
__attribute__((visibility("default"))) void MySleep(unsigned int ms) { (void)ms; }
#endif
