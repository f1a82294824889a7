// The unit information record: ten fields of a line kept in the unit's flash.
#pragma once

#include "protocol.h"
#include "units.h"

namespace pmcore {

constexpr int kRecordBufferSize = 128;

// Scans up to maxFields white-space separated fields of line into the slots of unit cuSeq,
// first field first. Slots that receive no field keep their text; a field longer than 15
// characters keeps its first 15.
void ScanFields(int cuSeq, const char* line, int maxFields);

// The record step of Init for one unit: in the factory write mode the caller's line in msg is
// written first; then the unit's line is read into msg and parsed. Returns 0, or Init's result.
int InitUnitRecord(ControlUnit& unit, char (&msg)[kRecordBufferSize], bool factoryWrite);

// Port count named by a model name: the first of "4", "8", "16", "1" that it contains; 0 for none.
int PortCountOfName(const char* name);
// Type code of an exact type tag; -1 for a tag that is not accepted.
int TypeCodeOfTag(const char* tag);

}  // namespace pmcore
