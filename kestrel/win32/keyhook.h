// A thread message hook for a program whose modal dialog runs beside a modeless window.
//
// The main dialog runs modally and other loops (a capture's waits inside the library) pump its
// thread's messages: none of them knows the modeless window, so none gives it the dialog
// manager's keyboard handling (Tab, Esc). The hook sees each message any loop of the thread
// takes out of the queue: it hands the modeless window's keys to IsDialogMessage, and turns a
// Ctrl+letter shortcut in either window into a system command posted to the main dialog.
#pragma once

#include <windows.h>

namespace kestrel {

// Installs the hook on this thread (once) for mainDialog: Ctrl+shortcutKey (a capital letter's
// virtual key) in it or in the modeless window posts WM_SYSCOMMAND command to mainDialog.
void InstallKeyHook(HWND mainDialog, WPARAM shortcutKey, WPARAM command);
// The modeless window whose keys the dialog manager handles, or null.
void SetHookedModeless(HWND window);
void RemoveKeyHook();

}  // namespace kestrel
