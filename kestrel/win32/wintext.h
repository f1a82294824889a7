// Text between the core (UTF-8) and the Windows W functions (UTF-16).
#pragma once

#include <windows.h>

#include <string>

namespace kestrel {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// The text of a window (a control's text, a caption), as UTF-8.
std::string WindowText(HWND window);
// Sets a dialog control's text, only when it differs (a static control flickers when set again).
void SetItemText(HWND dialog, int id, const std::string& utf8);
// A path the C library's narrow file functions open: the system code page's form of the name.
std::string NarrowPath(const std::wstring& path);

}  // namespace kestrel
