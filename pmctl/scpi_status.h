// A client's status registers as IEEE 488.2 and SCPI define them: the standard event status
// register, the questionable and operation sets, their enables, and the status byte summing
// them up. Pure values: the instrument tells it what happened, a query reads it.
#pragma once

namespace pmctl::scpi {

// Standard event status register (*ESR?, enabled by *ESE).
constexpr int kOperationCompleteBit = 1 << 0;
constexpr int kQueryErrorBit = 1 << 2;
constexpr int kDeviceErrorBit = 1 << 3;
constexpr int kExecutionErrorBit = 1 << 4;
constexpr int kCommandErrorBit = 1 << 5;

// Status byte (*STB?, enabled by *SRE).
constexpr int kErrorQueueBit = 1 << 2;
constexpr int kQuestionableSummaryBit = 1 << 3;
constexpr int kMessageAvailableBit = 1 << 4;
constexpr int kEventSummaryBit = 1 << 5;
constexpr int kRequestServiceBit = 1 << 6;
constexpr int kOperationSummaryBit = 1 << 7;

// Questionable conditions: the reading's power out of the unit's range (SCPI's POWer bit), and
// the unit gone (one of the bits SCPI leaves to the device).
constexpr int kOverRangeBit = 1 << 3;
constexpr int kUnitLostBit = 1 << 9;

// The event bit an error code sets: -1xx command, -2xx execution, -3xx and the device's own
// positive codes device-dependent, -4xx query errors.
int EventBitOf(int code);

struct StatusRegisters {
  int eventStatus = 0;    // *ESR?
  int eventEnable = 0;    // *ESE
  int serviceEnable = 0;  // *SRE (its request bit ignored, as IEEE 488.2 has it)
  int operationEvent = 0;
  int operationEnable = 0;
  int questionableCondition = 0;
  int questionableEvent = 0;
  int questionableEnable = 0;

  // Latches the conditions that have just become true into the event register (the positive
  // transitions SCPI's filters pass by default).
  void SetQuestionable(int condition);
  // *CLS: the event registers emptied; enables and conditions stay.
  void ClearEvents();
  // STAT:PRES: the SCPI enables back to none.
  void Preset();
  // *STB?: the summary bits, with the request bit (MSS) set when an enabled bit is.
  int StatusByte(bool messageAvailable, bool errorQueued) const;
};

}  // namespace pmctl::scpi
