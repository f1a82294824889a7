/*
 * Answers whether a frequency or port lies inside the envelope's constants and turns the same
 * constants into the texts users read, so that the checks and the help cannot drift apart. Each
 * window counts both of its ends.
 */
#include "envelope.h"

#include <iterator>

#include "library_texts.h"

namespace pmclient {

namespace {

std::string Span(const FrequencyWindow& w) { return std::to_string(w.lowMHz) + "-" + std::to_string(w.highMHz); }

bool In(const FrequencyWindow& w, int freqMHz) { return freqMHz >= w.lowMHz && freqMHz <= w.highMHz; }

}  // namespace

bool InPowerWindow(int freqMHz) {
  for (const FrequencyWindow& w : kPowerWindows) {
    if (In(w, freqMHz)) return true;
  }
  return false;
}

bool InTraceWindow(int freqMHz) { return In(kTraceWindow, freqMHz); }

bool IsPort(int port) { return port >= kFirstPort && port <= kLastPort; }

std::string PowerWindowsText() {
  std::string text;
  const size_t count = std::size(kPowerWindows);
  for (size_t k = 0; k < count; ++k) {
    // Commas join the spans and "or" goes before the last one. With four windows, k=1 and k=2 get
    // ", " and k=3 (k+1 == 4) gets " or ".
    if (k > 0) text += k + 1 == count ? " or " : ", ";
    text += Span(kPowerWindows[k]);
  }
  return text + " MHz";
}

std::string TraceWindowText() { return Span(kTraceWindow) + " MHz"; }

std::string EnvelopeHelp() {
  std::string text = "What the unit measures (text readings, this command):\n";
  for (const FrequencyWindow& w : kPowerWindows) text += "  " + Span(w) + " MHz: " + w.asked + "\n";
  // The limit is printed as an int, so 50.0 reads as "+-50".
  text += "  readings beyond +-" + std::to_string(static_cast<int>(kReadingLimitDbm)) + " dBm fail (\"" +
          TextOf(Condition::kOverRange) + "\")\n";
  for (const BandOffset& b : kBandOffsets) {
    text += "  " + std::to_string(b.lowMHz) + "-" + std::to_string(b.highMHz) + " MHz: the record's " + b.band +
            " band offset is added\n";
  }
  text += "trace and stats take " + TraceWindowText() + ", without band offsets or range check.\n";
  return text;
}

}  // namespace pmclient
