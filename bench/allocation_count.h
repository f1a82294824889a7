// Heap allocations made by the whole process so far.
#pragma once

namespace bench {

// False when the build cannot count them (under a sanitizer); Allocations() is then 0.
bool AllocationsCounted();
long long Allocations();

}  // namespace bench
