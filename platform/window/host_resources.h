// The window resources a host program may carry in the resource chain: its
// window icon, accelerator tables and menus.
//
// An icon (type RT_ICON) is two little-endian 32-bit numbers, width and
// height, then width x height 0xAARRGGBB pixels, top row first; an alpha of
// 0 is transparent.
//
// An accelerator table (type RT_ACCELERATOR) is text, one key a line:
//   <key> <command id> [CONTROL] [SHIFT] [ALT]
// where the key is a letter or digit, F1 to F24, RETURN, ESCAPE, SPACE, TAB,
// BACK, DELETE, INSERT, HOME, END, PRIOR, NEXT, LEFT, UP, RIGHT, DOWN, or a
// virtual-key number (decimal or 0x hexadecimal). A key pressed in a window
// sends that window WM_COMMAND with the command id (and 1 in the high word).
//
// A menu (type RT_MENU) is kept as a handle; the windows of this layer have
// no menu bar and show no menus.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icon.h"
#include "platform/window/window.h"

namespace platform {

constexpr uint32_t RT_ICON = 3;

struct Accelerator {
  uint32_t virtualKey = 0;
  uint16_t command = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
};

using HACCEL = const std::vector<Accelerator>*;
using HMENU = const void*;

// Nothing (and the reason in error) when a line is not of the form above.
std::optional<std::vector<Accelerator>> ParseAcceleratorTable(std::string_view text, std::string* error = nullptr);
std::optional<Icon> ParseIconResource(const void* data, size_t size);

// From the resource chain (the instance is not used: every module is
// searched in load order). Null when missing or malformed; the result lives
// as long as the process.
HICON LoadIcon(HINSTANCE instance, uint32_t id);
HACCEL LoadAccelerators(HINSTANCE instance, uint32_t id);
HMENU LoadMenu(HINSTANCE instance, uint32_t id);
bool DestroyMenu(HMENU menu);

// Gives the window the icon (shown by the window manager).
bool SetWindowIcon(HWND window, HICON icon);

// Sends the window WM_COMMAND for a key message that the table holds;
// true when it did.
bool TranslateAccelerator(HWND window, HACCEL table, const MSG* msg);

// The held state of the modifier keys, as the last key messages left it.
bool IsModifierDown(uint32_t virtualKey);

}  // namespace platform
