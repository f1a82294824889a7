// The library's own Init and Close (what the exports PmApi_Init and PmApi_Close do, for the
// library's callers inside too), the list of units, and the model of the unit opened.
#pragma once

#include <cstdint>

namespace pmcore {

// Init: the factory line checked, the unit found and opened, its record read and the unit reset
// to port 0. Guarded as the export is (an exception fails it with "Exception"); the result is
// kept as the latest Init's.
int InitLibrary(const char* text, int mode);
// Close: the opened units released and the HID services ended, once, also after a lost unit.
void CloseLibrary();

// Switches unit cuSeq to the port of code; false, logged, when the unit does not take it.
bool SendPortCode(int cuSeq, int32_t code);

// The list operation: the units attached counted and their serial numbers listed, the cursor
// back to the first.
void ListUnits(int* count);
// The next serial number of the last list (13 bytes into *out); false past its end.
bool NextListedDevice(char** out);
// The port count and the model's fields of the opened unit, each output optional.
void CopyModel(int* ports, char** type, char** detail3, char** detail4, char** date, char** detail8);

}  // namespace pmcore
