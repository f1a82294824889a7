/*
 * Sends pointer and key input through the XTest extension over a private X connection, and asks
 * the X server whether a top-level window with a given title is mapped. Each input function takes
 * the shared connection, sends its press and release requests in order, then flushes so they leave
 * at once. The && chains stop at the first request XTest reports as failed, so later events in
 * that sequence are not sent. XWindowMapped uses whatever connection the caller passes instead.
 */
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace kestrel_test {

namespace {
// A connection of its own, apart from the toolkit's.
Display* Connection() {
  // Opened on first use and kept for the process; a failed open stays null, so every later call
  // returns false.
  static Display* display = XOpenDisplay(nullptr);
  return display;
}
}  // namespace

bool XClick(int x, int y, int button) {
  Display* display = Connection();
  if (display == nullptr) return false;
  const bool sent = XTestFakeMotionEvent(display, -1, x, y, CurrentTime) != 0 &&
                    XTestFakeButtonEvent(display, button, True, CurrentTime) != 0 &&
                    XTestFakeButtonEvent(display, button, False, CurrentTime) != 0;
  // Flushed even after a failed request, so events already queued still reach the server.
  XFlush(display);
  return sent;
}

bool XKey(const char* keysym) {
  Display* display = Connection();
  if (display == nullptr) return false;
  const KeySym symbol = XStringToKeysym(keysym);
  // An unknown key name is refused before anything is sent.
  if (symbol == NoSymbol) return false;
  const KeyCode code = XKeysymToKeycode(display, symbol);
  // Keycode 0 means no key on the current keyboard map produces the symbol.
  if (code == 0) return false;
  const bool sent = XTestFakeKeyEvent(display, code, True, CurrentTime) != 0 &&
                    XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
  XFlush(display);
  return sent;
}

bool XKeyChord(const char* modifier, const char* keysym) {
  Display* display = Connection();
  if (display == nullptr) return false;
  const KeyCode held = XKeysymToKeycode(display, XStringToKeysym(modifier));
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
  // Either key missing from the keyboard map refuses the whole chord before any event is sent.
  if (held == 0 || code == 0) return false;
  // Modifier down, key down, key up, modifier up, so the key is seen with the modifier held.
  const bool sent = XTestFakeKeyEvent(display, held, True, CurrentTime) != 0 &&
                    XTestFakeKeyEvent(display, code, True, CurrentTime) != 0 &&
                    XTestFakeKeyEvent(display, code, False, CurrentTime) != 0 &&
                    XTestFakeKeyEvent(display, held, False, CurrentTime) != 0;
  XFlush(display);
  return sent;
}

bool XWindowMapped(Display* display, const char* title) {
  if (display == nullptr) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // Without a window manager the toolkit's top-level windows are children of the root.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return false;
  bool mapped = false;
  // Stops at the first mapped match; a matching title that is unmapped lets the search go on.
  for (unsigned i = 0; i < count && !mapped; ++i) {
    char* name = nullptr;
    // Unnamed windows are skipped; a fetched name is freed with XFree.
    if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
    XWindowAttributes attributes;
    mapped = std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
             attributes.map_state != IsUnmapped;
    XFree(name);
  }
  if (children != nullptr) XFree(children);
  return mapped;
}

}  // namespace kestrel_test
