/*
 * Pmcore: driver library for the KVT power controller unit (USB HID 0xBCCE:0xB6E0).
 *
 * The one exported header. Plain C interface; every function has an undecorated name.
 * On 32-bit Windows the PmApi_ functions and MySleep use stdcall (PMAPI_CALL); the hid_*
 * family always uses cdecl, as hidapi does.
 *
 * The library does its discovery by itself when it is loaded: a caller that has just loaded
 * it finds the one attached unit opened. Failures are reported through results and the
 * last-error text (PmApi_GetLastError); no function throws. The library never clears that text
 * (only a caller does, with PmApi_ClearLastError):
 * each function's comment says which of its failures set it, and a failure that does not leaves
 * whatever an earlier call wrote. Right after loading it is empty exactly when the load's own
 * PmApi_Init succeeded.
 *
 * An exception inside the library (none is expected: it would come from a fault such as memory
 * running out) is caught in the function that was called, which then fails with "Exception" in
 * the library log and as the last-error text, unless its comment names other texts.
 *
 * A program that loads the library at run time instead of linking it: pmapi_loader.h.
 */
#ifndef PMCORE_PMAPI_H
#define PMCORE_PMAPI_H

#include <stddef.h>
#include <wchar.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PMAPI_CALL __stdcall
#else
#define PMAPI_CALL
#endif

#if defined(_WIN32)
#if defined(PMCORE_BUILDING)
#define PMAPI_EXPORT /* Pmcore.def lists the exports under their undecorated names */
#else
#define PMAPI_EXPORT __declspec(dllimport)
#endif
#else
#define PMAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
typedef bool PmBool; /* one byte: callers test the low byte */
extern "C" {
#else
typedef _Bool PmBool;
#endif

/* The library's version, as its banner prints it ("Dll Ver. 6.2.0.1"). */
#define PMCORE_VERSION_MAJOR 6
#define PMCORE_VERSION_MINOR 2
#define PMCORE_VERSION_PATCH 0
#define PMCORE_VERSION_TWEAK 1
#define PMCORE_VERSION_STRING "6.2.0.1"

/* PmApi_Init's negative results (a success is the number of units listed, at least 1). */
#define PMAPI_INIT_DISCOVERY_FAILED (-1)         /* no unit, more than one, or it did not open */
#define PMAPI_INIT_RECORD_NAME_INVALID (-8)      /* the record's name gives no port count */
#define PMAPI_INIT_RECORD_TYPE_INVALID (-7)      /* the record's type tag is not a known one */
#define PMAPI_INIT_RECORD_CONVERSION_FAILED (-2) /* a number of the record could not be converted */
#define PMAPI_INIT_OTHER_FAILURE (-3)            /* any other failure */

/* Port value meaning "leave the RF port as it is". */
#define PORT_UNCHANGED (-812)

/* Vendor and product id of the unit. */
#define PMCORE_VENDOR_ID 0xBCCE
#define PMCORE_PRODUCT_ID 0xB6E0

/* ---- Library frame ---------------------------------------------------------------------- */

/* Empties the last-error text. The library never does by itself; a caller that empties it before
   a call can tell a failure that sets the text (again, perhaps the same text) from one that
   leaves it untouched. */
PMAPI_EXPORT void PMAPI_CALL PmApi_ClearLastError(void);

/* The last-error text: the text of the latest failure that set one; owned by the library, empty
   before any. Reading it sets nothing. */
PMAPI_EXPORT const char* PMAPI_CALL PmApi_GetLastError(void);
/* Copies the last-error text (with terminator) into the 256-byte buffer *out points to.
   Does nothing when out or *out is null. Sets nothing. */
PMAPI_EXPORT void PMAPI_CALL PmApi_GetLastError2(char** out);
/* Waits at least ms milliseconds in 1 ms steps, handling pending window messages of the calling
   thread in each step (on Windows at most one per step; on Linux what the GLib main context
   has ready, up to a bound), so the caller's windows stay responsive. Never sets the last-error
   text. */
PMAPI_EXPORT void PMAPI_CALL MySleep(unsigned int ms);

/* ---- Discovery and opening -------------------------------------------------------------- */

/* Finds and opens the one attached unit and reads its record. Returns the number of units the
   latest list operation found, or a negative code. That is 1 after this call's own discovery;
   when the unit was still open from an Init whose record was refused, no discovery runs and the
   count is that of the latest PmApi_Get_List, which may be more (never less than 1 on success).
   The negative codes, PMAPI_INIT_...: DISCOVERY_FAILED, RECORD_NAME_INVALID,
   RECORD_TYPE_INVALID, RECORD_CONVERSION_FAILED, OTHER_FAILURE ("Record line too long": in the
   factory write mode a text of more than 51 characters is refused before anything is sent;
   "Exception": a null text in that mode, or an exception).
   text is the record line to write first when mode is the factory write mode; otherwise
   unused. Every failure sets the last-error text (a failed discovery: "ExecInit_VQ712 fail");
   a success leaves it as it was. The load runs PmApi_Init(NULL, 0); PmApi_GetInitResult gives
   its result.
   With the setting unitSerial (Pmcore.ini, or PMCORE_UNIT_SERIAL, which wins; read at load), the
   unit with that serial number is opened however many are attached, the others left alone and
   not held against it ("Hardware is too much" never comes); a success then returns the number of
   units attached, the chosen one among them, as PmApi_Get_List counts them. When none has it,
   DISCOVERY_FAILED with "ExecInit_VQ712 fail: no unit with serial number SN"; when it does not
   open, "ExecInit_VQ712 fail: the unit with serial number SN did not open". PmApi_Get_List still
   counts every unit. */
PMAPI_EXPORT int PMAPI_CALL PmApi_Init(const char* text, int mode);
/* The result of the latest PmApi_Init, the load's own included (also one run to initialise on
   demand); 0 before any. Sets nothing. This tells a failed discovery from a refused record
   without matching the last-error text, and without calling PmApi_Init again. */
PMAPI_EXPORT int PMAPI_CALL PmApi_GetInitResult(void);
/* Closes the unit and releases the HID services. Does nothing unless initialised, or the unit
   was lost (then it still ends the HID services). An exception on the way is swallowed and the
   library counts as closed all the same. Never sets the last-error text. */
PMAPI_EXPORT void PMAPI_CALL PmApi_Close(void);
/* Counts the attached units again and resets the PmApi_Get_Device cursor. Sets the last-error
   text only for a null count ("Invalid argument") and an exception. */
PMAPI_EXPORT void PMAPI_CALL PmApi_Get_List(int* count);
/* Writes the next listed unit's serial number as 13 bytes into the buffer *out points to. False
   at the end of the list, leaving the last-error text untouched; a null pointer and an exception
   set it. */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_Get_Device(char** out);
/* Port count and record fields type, detail3, detail4, date and detail8 of unit 0, each into a
   buffer of at least 16 bytes; a null buffer pointer is skipped. The last argument is not used.
   Only copies what the library holds, so it cannot fail; never sets the last-error text. */
PMAPI_EXPORT void PMAPI_CALL PmApi_GetModel(int* portCount, char** type, char** detail3, char** detail4, char** date,
                                            char** detail8, char** reserved);

/* ---- Unit information record ---------------------------------------------------------- */

/* Re-reads the record of unit cuSeq: the counter, field 4 into detail4 and field 3 into detail3
   (16 bytes each). False, with "read flash fail", when the unit gave no record: the outputs then
   hold the fields as the library held them. Every failure sets the last-error text (a refused
   cuSeq or null pointer too; an exception: "g_counter Exception"). */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_ReadSta(int cuSeq, int* counter, char* detail4, char* detail3);
/* Copies field `field` of unit cuSeq's record, as the library last read it, into the 16-byte
   buffer out (at most 15 characters and a terminator): 0 name (its digits give the port count),
   1 type, 2 detail3, 3 detail4, 4 date, 5 counter, 6 detail7, 7 detail8, 8 the band offset in dB
   added to readings from 2401 to 2999 MHz, 9 the one added from 5001 to 5999 MHz. Reads nothing
   from the unit. False, setting the last-error text, for a refused cuSeq ("cuSeq is invalid"), a
   field outside 0 to 9 or a null out ("Invalid argument"), and for an exception. */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetRecordField(int cuSeq, int field, char* out);
/* Re-reads the record's counter of unit cuSeq; false, setting the last-error text, as
   PmApi_ReadSta. */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_RTS(int cuSeq, int* counter);
/* Sets the counter of unit cuSeq (at most 65535) and writes the record back to the unit. code is
   the counter access code. True when the unit holds the written record (read back). False, with
   nothing sent and the last-error text untouched, for a wrong code or value; false, with the
   reason as the last-error text and the counter as before, when the write-back failed; a refused
   cuSeq and an exception set the text too ("cuSeq is invalid", "Exception"). */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_WTS(int cuSeq, const char* code, unsigned int value);

/* ---- RF port switching ------------------------------------------------------------------ */

/* Switches unit cuSeq to an RF port: 1 to 16, 0 the reset position; on units of type code 0 also
   100 to 800 for ports 1 to 8. True when the unit acknowledged. reserved is not used.
   Initialises first when the library is not initialised. A failed initialisation, a refused
   cuSeq and a unit found gone set the last-error text; a switch the unit does not acknowledge
   leaves it untouched, as does an exception during the switch ("Set_CTRL_pin Exception" in the
   library log). */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_SetPort(int cuSeq, int port, int reserved);

/* ---- Power measurement ------------------------------------------------------------------
   Both initialise first when the library is not initialised. A unit that goes away is released:
   the call that finds it gone fails with "Unit lost"; a later call finds it again and switches
   it back to the port last chosen. */

/* One power value in dBm at freqMHz through dBm. Ports below 100 (PORT_UNCHANGED included): a
   reading on that port, range-checked (+-50 dBm) with the record's band offset added. Ports of
   100 and above (type 0 units): the trace statistic on port / 100. -100.0 is written first.
   Leaves the last-error text untouched for a port switch the unit does not acknowledge and a
   reading of 0.0 twice, and on ports of 100 and above also for a frequency the trace command
   cannot carry and a statistic without signal; every other failure sets it (a refused argument,
   a failed initialisation, "Unit lost", the frequency, the answer, "Over range", and an exception:
   "Exception - Get Power", with "get power exception" in the library log). */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower(int cuSeq, int port, int freqMHz, double* dBm);
/* Port 99: the statistic over 20 traces, one value through dBm. Port 100: refused. Any other
   port: one trace, 60 values into the array dBm points to. Leaves the last-error text untouched
   for port 100, a frequency the command cannot carry (100 MHz or less, above 9999) and a port
   switch the unit does not acknowledge; every other failure sets it (an exception: "Exception -
   Get Power", with "exception0" in the library log). */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower3(int cuSeq, int port, int freqMHz, double* dBm);

/* ---- Path loss ------------------------------------------------------------------------
   A path loss table gives, for each RF port, the loss in dB of the path between the device under
   test and that port of the unit, over frequency (a CSV file; the README describes it). It is
   bound to one unit by the serial number it names. While a table is set, PmApi_GetPower and
   PmApi_GetPower3 add the loss of the port the reading was taken on, at the reading's frequency,
   to what they give (corrected = reading + loss): to a reading after its range check and band
   offset, to each trace sample but the no-data value -100, and to a trace statistic other than
   -100. PORT_UNCHANGED and port 99 read on the port last chosen; ports of 100 and above on port /
   100. Between a port's points the loss is linear in dB over MHz; beyond its first or last point
   it is that point's loss. With no table set, every result is as without this feature.
   The setting pathLossFile (Pmcore.ini, a relative name taken from the library's folder; or
   PMCORE_PATH_LOSS_FILE, which wins, taken as given) sets a table when the library loads.
   Fail safe: while the set table was refused, is for another unit ("path loss table FILE is for
   unit X, not Y", checked against the unit opened at cuSeq when one is) or lists no point for the
   port read ("no path loss for port N in FILE"), those readings fail with that text as the
   last-error text and a line in the library log; they write no uncorrected value
   (PmApi_GetPower's value stays -100.0). The file is read once, when the table is set. */

/* Reads the table in file and sets it in place of the one set before. True when it was read.
   False, with the reason as the last-error text ("path loss table FILE, line N: REASON", or
   without the line for a file that cannot be read), when it is refused: it stays set all the
   same, so readings fail with that text until another table is set or it is cleared. A null or
   empty file clears, as PmApi_ClearPathLoss. */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_SetPathLoss(const char* file);
/* Sets no table: readings are not corrected. Cannot fail; sets nothing. */
PMAPI_EXPORT void PMAPI_CALL PmApi_ClearPathLoss(void);
/* The loss in dB that a reading of unit cuSeq on port at freqMHz gets added, through lossDb:
   0.0 with no table set. Ports as the readings take them (PORT_UNCHANGED and 99: the port last
   chosen; 100 and above: port / 100). Reads nothing from the unit. False, setting the last-error
   text, where such a reading would fail for its table (with the same text), for a refused cuSeq
   or a null lossDb; lossDb is then untouched. */
PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPathLoss(int cuSeq, int port, int freqMHz, double* lossDb);
/* Which table is set: 0 none, 1 a table in use, 2 a table that was refused. Copies its file name
   as it was given (cut to size - 1 bytes, with terminator; "" when none) into out unless out is
   null or size less than 1. Sets nothing. */
PMAPI_EXPORT int PMAPI_CALL PmApi_GetPathLossFile(char* out, int size);

/* ---- HID access: hidapi's family, with three differences -------------------------------
   hid_enumerate takes a mode: with the diagnostic mode value it shows each device's serial
   number in a box. hid_open copies 12 wide characters of the opened device's serial number
   into serial (room for 12 needed) instead of selecting by it. A blocking read waits on the
   device and gives up after about a second; a report that arrives later goes to the next read.
   None of them sets the library's last-error text; they report as hidapi does (hid_error). */

struct hid_device_info {
  char* path;
  unsigned short vendor_id;
  unsigned short product_id;
  wchar_t* serial_number;
  unsigned short release_number;
  wchar_t* manufacturer_string;
  wchar_t* product_string;
  unsigned short usage_page;
  unsigned short usage;
  int interface_number;
  struct hid_device_info* next;
  int bus_type;
};
typedef struct hid_device_ hid_device;

PMAPI_EXPORT int hid_init(void);
PMAPI_EXPORT int hid_exit(void);
PMAPI_EXPORT struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id, int mode);
PMAPI_EXPORT void hid_free_enumeration(struct hid_device_info* devs);
PMAPI_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, wchar_t* serial);
PMAPI_EXPORT hid_device* hid_open_path(const char* path);
PMAPI_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length);
PMAPI_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds);
PMAPI_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length);
PMAPI_EXPORT int hid_set_nonblocking(hid_device* dev, int nonblock);
PMAPI_EXPORT int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length);
PMAPI_EXPORT int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length);
PMAPI_EXPORT void hid_close(hid_device* dev);
PMAPI_EXPORT int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen);
PMAPI_EXPORT int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen);
PMAPI_EXPORT int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen);
PMAPI_EXPORT int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen);
PMAPI_EXPORT const wchar_t* hid_error(hid_device* dev);

#ifdef __cplusplus
}
#endif

#endif /* PMCORE_PMAPI_H */
