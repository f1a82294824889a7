/*
 * Keeps a client's status registers: EventBitOf maps an error code to its event bit,
 * SetQuestionable latches rising conditions, and StatusByte sums enabled events into the summary
 * byte.
 */
#include "scpi_status.h"

namespace pmctl::scpi {

namespace {

// The hundreds of a negative code name its class.
constexpr int kClassWidth = 100;
constexpr int kCommandClass = 1;
constexpr int kExecutionClass = 2;
constexpr int kDeviceClass = 3;
constexpr int kQueryClass = 4;

}  // namespace

// Worked: -222 / 100 is 2, an execution error; 0, -1 to -99, and -500 or below give no bit.
int EventBitOf(int code) {
  if (code > 0) return kDeviceErrorBit;
  switch (-code / kClassWidth) {
    case kCommandClass:
      return kCommandErrorBit;
    case kExecutionClass:
      return kExecutionErrorBit;
    case kDeviceClass:
      return kDeviceErrorBit;
    case kQueryClass:
      return kQueryErrorBit;
    default:
      return 0;
  }
}

void StatusRegisters::SetQuestionable(int condition) {
  // Only 0-to-1 transitions latch; a cleared condition stays in the event register until
  // ClearEvents.
  questionableEvent |= condition & ~questionableCondition;
  questionableCondition = condition;
}

void StatusRegisters::ClearEvents() {
  eventStatus = 0;
  operationEvent = 0;
  questionableEvent = 0;
}

void StatusRegisters::Preset() {
  operationEnable = 0;
  questionableEnable = 0;
}

int StatusRegisters::StatusByte(bool messageAvailable, bool errorQueued) const {
  int byte = 0;
  if (errorQueued) byte |= kErrorQueueBit;
  if (questionableEvent & questionableEnable) byte |= kQuestionableSummaryBit;
  if (messageAvailable) byte |= kMessageAvailableBit;
  if (eventStatus & eventEnable) byte |= kEventSummaryBit;
  if (operationEvent & operationEnable) byte |= kOperationSummaryBit;
  // Masking out bit 6 keeps serviceEnable's own request bit from setting it.
  if (byte & serviceEnable & ~kRequestServiceBit) byte |= kRequestServiceBit;
  return byte;
}

}  // namespace pmctl::scpi
