// The system's save box (GetSaveFileName), or its open box (GetOpenFileName), on a thread of its
// own, for a window whose thread must keep running while the box is open.
//
// GetSaveFileName is modal and runs a message loop of its own: on the window's thread that loop
// would stand on top of whatever loop runs there (Kestrel's capture loop, which would wait for
// the box to close). On a thread of its own the box leaves that loop running (the owner's
// messages reach it as before); the answer comes back to the owner as a message, so that the
// file is written on the owner's thread. The box's thread touches nothing but the box.
#pragma once

#include <windows.h>

#include <string>

namespace kestrel {

struct SaveBoxQuestion {
  std::wstring title;
  std::wstring filterName, pattern;  // one filter: "CSV (*.csv)", "*.csv"
  std::wstring extension;            // added to a name typed without one
  std::wstring fileName;             // proposed
  bool open = false;                 // a file to open (it must exist), not one to save
};

struct SaveBoxAnswer {
  bool chosen = false;  // false when the box was cancelled
  std::wstring path;
};

// Opens the box over owner on a thread of its own; once it closes, posts answered to owner with
// an lParam that TakeSaveBoxAnswer turns into the answer. False when the thread could not start
// (no message then).
bool AskSaveBoxOnThread(HWND owner, UINT answered, const SaveBoxQuestion& question);

// The answer carried by the answered message's lParam; call once per message.
SaveBoxAnswer TakeSaveBoxAnswer(LPARAM lParam);

}  // namespace kestrel
