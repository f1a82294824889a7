// The SCPI commands pmctl serve understands: a pure function from one received line to the
// commands it holds, with their parameters checked. No I/O and no state beyond the line, so
// the fuzz target (fuzz/scpi_line.cpp) reaches all of it.
//
// A line holds commands joined by ';'. Headers take IEEE 488.2's short or long form of each
// mnemonic in any case (SENS:FREQ, sense:frequency), with optional nodes left out
// (FREQ for [SENSe]:FREQuency); a query ends in '?'. A header after ';' continues from the
// previous header's node, as SCPI's compound rule says (SENS:FREQ 1 GHZ;CORR:OFFS 2 is
// SENS:CORR:OFFS), and, where that names nothing, from the root, so the plain lists scripts write
// (SENS:FREQ 1 GHZ;ROUT:CLOS (@2)) work too; a leading ':' starts from the root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pmctl::scpi {

enum class Header {
  kIdentify,       // *IDN?
  kReset,          // *RST
  kClearStatus,    // *CLS
  kOperationDone,  // *OPC, *OPC?
  kSystemError,    // SYSTem:ERRor[:NEXT]?
  kFrequency,      // [SENSe]:FREQuency[:CW] <value>[HZ|KHZ|MHZ|GHZ], ?
  kRouteClose,     // ROUTe:CLOSe (@n), ?
  kOffset,         // [SENSe]:CORRection:OFFSet <dB>[DB], ?
  kPathLoss,       // [SENSe]:CORRection:LOSS?: the loss of the path loss table in use
  kPathLossState,  // [SENSe]:CORRection:LOSS:STATe?: whether a path loss table is in use
  kMeasure,        // MEASure[:SCALar][:POWer][:AC]?
  kRead,           // READ[:SCALar][:POWer][:AC]?
  kFetch,          // FETCh[:SCALar][:POWer][:AC]?
  kTraceData,      // TRACe:DATA?
  kStatistic,      // CALCulate:STATistic?
};

// The standard error codes the service queues (SCPI-99's texts go with them: ErrorText).
constexpr int kNoError = 0;
constexpr int kCommandError = -100;
constexpr int kParameterNotAllowed = -108;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kSettingsConflict = -221;
constexpr int kDataOutOfRange = -222;
constexpr int kTooMuchData = -223;
constexpr int kDataStale = -230;
constexpr int kQueueOverflow = -350;

// The settable ranges: a port and a frequency the unit has (client/envelope.h: a frequency in
// the window of any kind of reading), and an offset as Kestrel's compensation takes it.
constexpr double kMinOffsetDb = -100;
constexpr double kMaxOffsetDb = 100;

// The most readings one line may ask of the unit (a statistic counts as the traces it reads).
// Clients take turns per command, so a long line holds up only its own client; the bound keeps
// that client's wait, and the service's stop, within what a script would ask in one message.
constexpr int kMaxReadingsPerLine = 100;
constexpr int kStatisticTraces = 20;

// One command of a line: either a header with its checked parameter, or an error.
struct Command {
  Header header = Header::kIdentify;
  bool query = false;
  int frequencyMHz = 0;  // kFrequency set: whole MHz (the unit's step), rounded, within the envelope
  int port = 0;          // kRouteClose set
  double offsetDb = 0;   // kOffset set
  int error = kNoError;  // not kNoError: the command is refused with this code
  std::string detail;    // what was wrong, for the error queue
};

// The commands of one line (without its '\n'; a trailing '\r' is ignored), in order. Empty
// commands (";;", a trailing ';') are skipped. A line that asks for more than
// kMaxReadingsPerLine readings is refused whole: one kTooMuchData command, nothing run.
std::vector<Command> ParseLine(std::string_view line);

// SCPI-99's text for a standard code ("Undefined header"); "Error" for one it does not know.
const char* ErrorText(int code);

}  // namespace pmctl::scpi
