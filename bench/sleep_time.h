// Time the whole process has spent in nanosleep (the library's MySleep sleeps through it).
#pragma once

namespace bench {

double SecondsAsleep();

}  // namespace bench
