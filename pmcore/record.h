// The unit information record: ten fields of a line kept in the unit's flash, read into a unit's
// held fields and written back. Functions of one unit: what Init derives for the whole library
// (port count, band offsets) comes back as values.
#pragma once

#include "protocol.h"
#include "unit_link.h"

namespace pmcore {

constexpr int kRecordBufferSize = 128;

// Scans up to maxFields white-space separated fields of line into the unit's held fields, first
// field first. Fields that receive none keep their text; a field longer than 15 characters keeps
// its first 15.
void ScanFields(ControlUnit& unit, const char* line, int maxFields);

// What the record step of Init found: Init's result (0 for a record accepted), and what it
// derived for the library: the port count its name gives (0 when the name gives none) and, for a
// record accepted, the band offsets.
struct RecordStep {
  int result = 0;
  int portCount = 0;
  double band24Offset = 0;
  double band5Offset = 0;
};

// The record step of Init for one unit: in the factory write mode the caller's line in msg is
// written first; then the unit's line is read into msg and parsed into the unit's fields, type
// code and counter.
RecordStep InitUnitRecord(ControlUnit& unit, char (&msg)[kRecordBufferSize], bool factoryWrite);

// Port count named by a model name: the first of "4", "8", "16", "1" that it contains; 0 for none.
int PortCountOfName(const char* name);
// Type code of an exact type tag; -1 for a tag that is not accepted.
int TypeCodeOfTag(const char* tag);

// Re-reads all ten fields, prints name, type and date, and gives the counter and details 3 and 4
// (16 bytes each). False when the unit gave no record (the held fields are kept).
bool ReadStatus(ControlUnit& unit, int* counter, char* detail4, char* detail3);
// One held field (0-9) into out (16 bytes); refuses any other.
bool CopyRecordField(const ControlUnit& unit, int field, char* out);
// Re-reads nine fields and the counter into *out.
bool ReloadRecord(ControlUnit& unit, int* out);
// Writes the counter value into the unit's record, given the access code: the held fields
// checked, the line rebuilt with the new counter, written and read back. A wrong or missing code
// and a value above 65535 are refused without a word.
bool WriteCounter(ControlUnit& unit, const char* code, unsigned int value);

}  // namespace pmcore
