// The dialog procedure of a dialog that a C++ object runs, for every such dialog of Kestrel.exe.
#pragma once

#include <windows.h>

namespace kestrel {

// The object comes as the creation's parameter (DialogBoxParamW, CreateDialogParamW): at
// WM_INITDIALOG it is given its window and kept in the window's DWLP_USER, where every later
// message finds it. Messages before WM_INITDIALOG (WM_SETFONT) find no object and take the dialog
// manager's default handling; after WM_NCDESTROY the object has no window any more. Dialog names
// this procedure its friend for m_hWnd and HandleMessage.
template <class Dialog>
INT_PTR CALLBACK ObjectDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<Dialog*>(lParam);
    dialog->m_hWnd = window;
    SetWindowLongPtrW(window, DWLP_USER, lParam);
  } else {
    dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
  }
  if (dialog == nullptr) return FALSE;
  const INT_PTR result = dialog->HandleMessage(message, wParam, lParam);
  if (message == WM_NCDESTROY) dialog->m_hWnd = nullptr;
  return result;
}

}  // namespace kestrel
