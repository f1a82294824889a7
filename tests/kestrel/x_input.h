// Real X input for the front-end tests, through the XTest extension: the events travel through
// the X server to the toolkit like a user's. Each call returns at once; the program under test
// takes the events from its event loop whenever it next looks.
#pragma once

namespace kestrel_test {

// Moves the pointer to the screen point and clicks a button (1 left, 3 right).
bool XClick(int x, int y, int button = 1);
// Presses and releases a key, by its X key symbol name ("Tab", "Down", "Return").
bool XKey(const char* keysym);

}  // namespace kestrel_test
