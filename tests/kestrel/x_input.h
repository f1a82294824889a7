// Real X input for the front-end tests, through the XTest extension: the events travel through
// the X server to the toolkit like a user's. Each call returns at once; the program under test
// takes the events from its event loop whenever it next looks. And what the X server shows.
#pragma once

struct _XDisplay;

namespace kestrel_test {

// Moves the pointer to the screen point and clicks a button (1 left, 3 right).
bool XClick(int x, int y, int button = 1);
// Presses and releases a key, by its X key symbol name ("Tab", "Down", "Return").
bool XKey(const char* keysym);
// Presses a key with a modifier held ("Control_L", "b"), then releases both.
bool XKeyChord(const char* modifier, const char* keysym);
// Whether the X server has a top-level window of this title mapped, asked over the given
// connection. Over the toolkit's own, the server has taken the toolkit's requests so far first:
// a window the toolkit has just mapped counts as mapped even before the toolkit has flushed.
bool XWindowMapped(_XDisplay* display, const char* title);

}  // namespace kestrel_test
