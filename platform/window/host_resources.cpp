/*
 * Turns embedded resources into icons, accelerator tables and menus, and applies them to windows
 * through SDL. The loaders find a resource by type and id, parse or copy its bytes, and store the
 * result in a process-wide list under one mutex; the handle they return is the address of that
 * list element. SetWindowIcon and TranslateAccelerator later read through such handles without
 * taking the lock. A key message flows from TranslateAccelerator, which compares it and the
 * current modifier state with the table, to the window as a WM_COMMAND.
 */
#include "platform/window/host_resources.h"

#include <SDL.h>

#include <cstring>
#include <list>
#include <mutex>

#include "platform/resources.h"
#include "platform/text_lines.h"
#include "platform/window/window_internal.h"

namespace platform {
namespace {

constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;

std::mutex g_mutex;
// These are lists because handles point at their elements: adding or erasing other elements leaves
// an element's address unchanged, which a vector would not guarantee.
std::list<Icon> g_icons;
std::list<std::vector<Accelerator>> g_tables;
std::list<std::vector<uint8_t>> g_menus;

// Tries the fixed names, then single characters, then function keys, then plain numbers. The order
// matters: "5" means the digit key 0x35, not key code 5, and a lone "F" is the letter.
std::optional<uint32_t> KeyFromName(std::string_view name) {
  struct Named {
    const char* name;
    uint32_t key;
  };
  static constexpr Named kNames[] = {{"BACK", 0x08},   {"TAB", 0x09},    {"RETURN", 0x0D}, {"ESCAPE", 0x1B},
                                     {"SPACE", 0x20},  {"PRIOR", 0x21},  {"NEXT", 0x22},   {"END", 0x23},
                                     {"HOME", 0x24},   {"LEFT", 0x25},   {"UP", 0x26},     {"RIGHT", 0x27},
                                     {"DOWN", 0x28},   {"INSERT", 0x2D}, {"DELETE", 0x2E}};
  for (const Named& n : kNames)
    if (name == n.name) return n.key;
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
    return uint32_t(name[0]);
  // Only F followed by digits counts as a function key, so F5 gives 0x70 + 4 = 0x74, and F25 is
  // refused.
  if (name.size() >= 2 && name[0] == 'F' && name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    const int n = std::stoi(std::string(name.substr(1)));
    if (n >= 1 && n <= 24) return 0x70 + uint32_t(n - 1);
    return std::nullopt;
  }
  try {
    size_t used = 0;
    // Base 0 accepts decimal, 0x hex and octal with a leading 0. Comparing used with the length
    // rejects trailing characters, as in "12x".
    const unsigned long value = std::stoul(std::string(name), &used, 0);
    if (used == name.size() && value > 0 && value < 0x100) return uint32_t(value);
  } catch (...) {
  }
  return std::nullopt;
}

// The returned views point into the text behind line, so they are valid only as long as that text.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

uint32_t ReadLittle32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Each line holds a key, a command id and optional modifiers; blank lines are skipped. The first
// bad line discards the whole table, and error, which may be null, receives its number and the
// reason.
std::optional<std::vector<Accelerator>> ParseAcceleratorTable(std::string_view text, std::string* error) {
  std::vector<Accelerator> table;
  TextLines lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    const size_t lineNumber = lines.number();
    const auto words = Words(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& why) -> std::optional<std::vector<Accelerator>> {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    if (words.size() < 2) return fail("a key and a command id are needed");
    auto key = KeyFromName(words[0]);
    if (!key) return fail("unknown key '" + std::string(words[0]) + "'");
    Accelerator a;
    a.virtualKey = *key;
    try {
      size_t used = 0;
      const unsigned long command = std::stoul(std::string(words[1]), &used, 0);
      if (used != words[1].size() || command > 0xFFFF) return fail("command id out of range");
      a.command = uint16_t(command);
    } catch (...) {
      return fail("command id is not a number");
    }
    for (size_t i = 2; i < words.size(); ++i) {
      if (words[i] == "CONTROL") a.control = true;
      else if (words[i] == "SHIFT") a.shift = true;
      else if (words[i] == "ALT") a.alt = true;
      else return fail("unknown modifier '" + std::string(words[i]) + "'");
    }
    table.push_back(a);
  }
  return table;
}

std::optional<Icon> ParseIconResource(const void* data, size_t size) {
  if (!data || size < 8) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t width = ReadLittle32(bytes);
  const uint32_t height = ReadLittle32(bytes + 4);
  if (width == 0 || height == 0 || width > 256 || height > 256) return std::nullopt;
  // Dividing the bytes after the 8-byte header, instead of multiplying the pixel count, avoids
  // overflow. A 16 x 16 icon needs 256 pixels, thus at least 1032 bytes in all; extra bytes are
  // ignored.
  if ((size - 8) / 4 < size_t(width) * height) return std::nullopt;
  Icon icon;
  icon.mask = {int(width), int(height), std::vector<uint32_t>(size_t(width) * height)};
  icon.hasColour = true;
  icon.colour = icon.mask;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const uint32_t argb = ReadLittle32(bytes + 8 + 4 * i);
    // Transparency is all or nothing: alpha 0 sets the mask to white, and even alpha 1 counts as
    // opaque. The colour plane drops the alpha byte.
    icon.mask.pixels[i] = (argb >> 24) == 0 ? 0xFFFFFFu : 0u;
    icon.colour.pixels[i] = argb & 0xFFFFFFu;
  }
  return icon;
}

// Each successful call adds another icon, even for an id loaded before, and it stays in the list
// so the handle remains valid.
HICON LoadIcon(HINSTANCE, uint32_t id) {
  auto resource = FindResource(RT_ICON, id);
  if (!resource) return nullptr;
  auto icon = ParseIconResource(resource->data, resource->size);
  if (!icon) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_icons.push_back(std::move(*icon));
  return &g_icons.back();
}

HACCEL LoadAccelerators(HINSTANCE, uint32_t id) {
  auto resource = FindResource(RT_ACCELERATOR, id);
  if (!resource) return nullptr;
  auto table = ParseAcceleratorTable(std::string_view(static_cast<const char*>(resource->data), resource->size));
  if (!table) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tables.push_back(std::move(*table));
  return &g_tables.back();
}

HMENU LoadMenu(HINSTANCE, uint32_t id) {
  auto resource = FindResource(RT_MENU, id);
  if (!resource) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto* bytes = static_cast<const uint8_t*>(resource->data);
  // Copies the raw bytes without interpreting them, so the menu does not depend on the resource's
  // storage.
  g_menus.emplace_back(bytes, bytes + resource->size);
  return &g_menus.back();
}

// Compares addresses without reading through the handle, so null or an already destroyed menu just
// returns false.
bool DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_menus.begin(); it != g_menus.end(); ++it) {
    if (&*it == menu) {
      g_menus.erase(it);
      return true;
    }
  }
  return false;
}

bool SetWindowIcon(HWND handle, HICON icon) {
  window_internal::Window* w = window_internal::FromHandle(handle);
  if (!w || !icon || !icon->hasColour) return false;
  const int width = icon->colour.width, height = icon->colour.height;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return false;
  for (int y = 0; y < height; ++y) {
    // Rows are located by pitch, in bytes, because a surface may pad its rows beyond width * 4.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch);
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      // Merges the two planes back into ARGB: masked pixels become fully transparent, the rest get
      // alpha 255.
      row[x] = icon->mask.pixels[i] ? 0u : (0xFF000000u | icon->colour.pixels[i]);
    }
  }
  SDL_SetWindowIcon(w->sdl, surface);
  // SDL keeps its own copy of the icon, so the surface can be freed at once.
  SDL_FreeSurface(surface);
  return true;
}

bool IsModifierDown(uint32_t virtualKey) {
  if (!window_internal::StartVideo()) return false;
  const SDL_Keymod mods = SDL_GetModState();
  switch (virtualKey) {
    // The SDL mask covers both the left and right key.
    case kVkShift: return mods & KMOD_SHIFT;
    case kVkControl: return mods & KMOD_CTRL;
    case kVkMenu: return mods & KMOD_ALT;
    default: return false;
  }
}

bool TranslateAccelerator(HWND window, HACCEL table, const MSG* msg) {
  if (!window || !table || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
  const bool control = IsModifierDown(kVkControl), shift = IsModifierDown(kVkShift), alt = IsModifierDown(kVkMenu);
  for (const Accelerator& a : *table) {
    // Modifiers must match exactly, so an entry for CONTROL does not fire while SHIFT is held too.
    if (a.virtualKey != msg->wParam || a.control != control || a.shift != shift || a.alt != alt) continue;
    // The 1 in the high word marks the command as coming from an accelerator; command 0x0123 is
    // sent as 0x10123. The first matching entry wins.
    SendMessage(window, WM_COMMAND, (WPARAM(1) << 16) | a.command, 0);
    return true;
  }
  return false;
}

}  // namespace platform
