// Text between the core (UTF-8) and the Windows W functions (UTF-16).
#pragma once

#include <windows.h>

#include <string>

namespace kestrel {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// The text of a window (a control's text, a caption), as UTF-8.
std::string WindowText(HWND window);

}  // namespace kestrel
