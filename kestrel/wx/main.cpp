// Kestrel, the operator's viewer: the program's entry point.
#include "kestrel.h"

wxIMPLEMENT_APP(CKestrelApp);
