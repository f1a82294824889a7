#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kestrel_test {

namespace {
// A connection of its own, apart from the toolkit's.
Display* Connection() {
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
  XFlush(display);
  return sent;
}

bool XKey(const char* keysym) {
  Display* display = Connection();
  if (display == nullptr) return false;
  const KeySym symbol = XStringToKeysym(keysym);
  if (symbol == NoSymbol) return false;
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  const bool sent = XTestFakeKeyEvent(display, code, True, CurrentTime) != 0 &&
                    XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
  XFlush(display);
  return sent;
}

}  // namespace kestrel_test
