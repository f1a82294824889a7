// Kestrel.exe, the operator's viewer on Windows: the program's entry point.
#include <windows.h>

#include "kestrel.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  theApp.InitInstance();
  return 0;
}
