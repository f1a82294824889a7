// Load and unload hooks of the shared library on Linux. Built into libPmcore.so only, so that
// programs linking the library's parts directly (the tests) run no load step.
#include "load.h"

namespace {
__attribute__((constructor(102))) void PmcoreLoad() { pmcore::LoadStep(); }
__attribute__((destructor(102))) void PmcoreUnload() { pmcore::UnloadStep(); }
}  // namespace
