/*
 * Converts text between the core's UTF-8 and the UTF-16 of the W functions. Each conversion first
 * asks for the output length, then fills a string of exactly that size; WindowText and SetItemText
 * build on that pair, and NarrowPath converts to the system code page instead.
 */
#include "wintext.h"

namespace kestrel {

std::wstring Widen(const std::string& utf8) {
  // An empty input returns at once, because the conversion functions fail on a zero-length input.
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &narrow[0], length, nullptr, nullptr);
  return narrow;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra character holds the null that GetWindowTextW writes; the string is then cut to the
  // characters actually copied, or to none on failure.
  std::wstring text(length + 1, L'\0');
  const int copied = GetWindowTextW(window, &text[0], length + 1);
  text.resize(copied > 0 ? copied : 0);
  return Narrow(text);
}

void SetItemText(HWND dialog, int id, const std::string& utf8) {
  if (WindowText(GetDlgItem(dialog, id)) != utf8) SetDlgItemTextW(dialog, id, Widen(utf8).c_str());
}

std::string NarrowPath(const std::wstring& path) {
  // With -1 the length counts the closing null, so the string holds length - 1 characters; a
  // result of 0 (failure) or 1 (empty path) leaves it empty and skips the second call.
  const int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

}  // namespace kestrel
