// Kestrel, the operator's viewer: the program's entry point.
//
// --serial SN (or --serial=SN) chooses the unit among several attached: it becomes the library's
// setting PMCORE_UNIT_SERIAL, which the library reads when it loads (after this), and is taken
// off the command line before the toolkit reads it.
#include <cstdlib>
#include <cstring>

#include "kestrel.h"

wxIMPLEMENT_APP_NO_MAIN(CKestrelApp);

namespace {

const char kSerialOption[] = "--serial";
const char kSerialVariable[] = "PMCORE_UNIT_SERIAL";

// Removes --serial and its value from argv, setting the library's variable and telling the
// application; returns the new argc.
int TakeSerialOption(int argc, char** argv) {
  const size_t length = sizeof kSerialOption - 1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kSerialOption) == 0 && i + 1 < argc) {
      CKestrelApp::ChooseSerial(argv[++i]);
      setenv(kSerialVariable, argv[i], 1);
    } else if (std::strncmp(argv[i], kSerialOption, length) == 0 && argv[i][length] == '=') {
      CKestrelApp::ChooseSerial(argv[i] + length + 1);
      setenv(kSerialVariable, argv[i] + length + 1, 1);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argv[kept] = nullptr;
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  argc = TakeSerialOption(argc, argv);
  return wxEntry(argc, argv);
}
