// Real pointer and key input on the X server named by DISPLAY, made through
// the XTest extension, for tests that read input the way a player makes it.
#pragma once

namespace testsupport {

// Moves the pointer to (x, y) of the screen; false without the server or XTest.
bool XTestMovePointer(int x, int y);
// Gives window `id` the keyboard focus, then presses (or releases) the key of
// the X key symbol `keysym` (for example XK_space, 0x20).
bool XTestKey(unsigned long id, unsigned long keysym, bool press);

}  // namespace testsupport
