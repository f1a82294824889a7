/*
 * Keeps one WH_GETMESSAGE hook for the calling thread in file-scope globals, because the hook
 * procedure gets no context of its own. InstallKeyHook records the main dialog and the shortcut,
 * and installs the hook only the first time. SetHookedModeless names the modeless window.
 * RemoveKeyHook unhooks and clears both windows. Each message taken from the queue is tested first
 * as the shortcut, then as a key for the modeless window's dialog handling.
 */
#include "keyhook.h"

namespace kestrel {

namespace {

HHOOK g_hook = nullptr;
HWND g_hookMain = nullptr;
HWND g_hookModeless = nullptr;
WPARAM g_shortcutKey = 0;
WPARAM g_shortcutCommand = 0;

bool BelongsTo(HWND window, HWND top) { return top != nullptr && (window == top || IsChild(top, window)); }

bool IsShortcut(const MSG& msg) {
  // A negative GetKeyState value means the key is down. Requiring Alt to be up keeps Ctrl+Alt
  // combinations out.
  return msg.message == WM_KEYDOWN && msg.wParam == g_shortcutKey && GetKeyState(VK_CONTROL) < 0 &&
         GetKeyState(VK_MENU) >= 0 && (BelongsTo(msg.hwnd, g_hookMain) || BelongsTo(msg.hwnd, g_hookModeless));
}

// Sees each message a loop of this thread takes out of the queue, before it is dispatched; a
// message handled here is turned into WM_NULL, which dispatching ignores.
LRESULT CALLBACK GetMessageHook(int code, WPARAM removal, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  // Only messages being removed are handled, since a peek without removal would meet the same
  // message again later.
  if (code == HC_ACTION && removal == PM_REMOVE) {
    if (IsShortcut(*msg)) {
      PostMessageW(g_hookMain, WM_SYSCOMMAND, g_shortcutCommand, 0);
      msg->message = WM_NULL;
    } else if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && BelongsTo(msg->hwnd, g_hookModeless) &&
               IsDialogMessageW(g_hookModeless, msg)) {
      msg->message = WM_NULL;
    }
  }
  return CallNextHookEx(g_hook, code, removal, lParam);
}

}  // namespace

void InstallKeyHook(HWND mainDialog, WPARAM shortcutKey, WPARAM command) {
  g_hookMain = mainDialog;
  g_shortcutKey = shortcutKey;
  g_shortcutCommand = command;
  if (g_hook == nullptr) g_hook = SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
}

void SetHookedModeless(HWND window) { g_hookModeless = window; }

void RemoveKeyHook() {
  if (g_hook != nullptr) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
  g_hookMain = nullptr;
  g_hookModeless = nullptr;
}

}  // namespace kestrel
