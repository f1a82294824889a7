// pmbench's measurements of Kestrel's bench window: the capture loop of the main dialog with and
// without the bench model observing it, and the series' memory after a day of readings.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// The capture loop runs with the library file `libraryFile` bound as Kestrel binds it, `passes`
// passes an iteration; with `observed`, the bench model (bound to the same library) observes each
// pass. Counters: passes_per_s.
void CaptureLoop(benchmark::State& state, const std::string& libraryFile, int passes, bool observed);

// Feeds `hours` of readings at `perSecond` into a bench series. Counters: readings,
// resident_before_kb, resident_after_kb, raw_readings, buckets.
void SeriesDay(benchmark::State& state, double hours, int perSecond);

}  // namespace bench
