// The load and unload steps of the library, run by the entry hooks of the platform
// (entry_posix.cpp, entry_win32.cpp).
#pragma once

namespace pmcore {

// Run when the library is attached to and detached from a process.
void LoadStep();
void UnloadStep();
// The unload step of a process that is ending with the library loaded (Windows): closes the logs
// only, leaving hidapi alone.
void UnloadAtProcessExit();

}  // namespace pmcore
