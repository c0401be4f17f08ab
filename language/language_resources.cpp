// The dialogs, menus and accelerator tables that the game and the course
// designer load from this module by id, in the binary template layouts that
// their loaders read (16-bit words, UTF-16 texts, little-endian).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace {

constexpr uint32_t RT_DLGINIT = 240;

// Window and control styles.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;

// Menu item flags and accelerator flags.
constexpr uint16_t MF_SEPARATOR = 0x800;
constexpr uint16_t MF_POPUP = 0x10;
constexpr uint16_t MF_END = 0x80;
constexpr uint16_t FVIRTKEY = 0x01;
constexpr uint16_t FCONTROL = 0x08;
// Set on the last entry of an accelerator table, which carries no count of its own.
constexpr uint16_t ACCEL_LAST = 0x80;

// Command ids of the class library's standard commands.
constexpr uint16_t ID_FILE_NEW = 0xE100;
constexpr uint16_t ID_FILE_OPEN = 0xE101;
constexpr uint16_t ID_FILE_SAVE = 0xE103;
constexpr uint16_t ID_FILE_SAVE_AS = 0xE104;
constexpr uint16_t ID_EDIT_COPY = 0xE122;
constexpr uint16_t ID_EDIT_CUT = 0xE123;
constexpr uint16_t ID_EDIT_PASTE = 0xE125;
constexpr uint16_t ID_EDIT_UNDO = 0xE12B;
constexpr uint16_t ID_APP_ABOUT = 0xE140;
constexpr uint16_t ID_APP_EXIT = 0xE141;
constexpr uint16_t IDOK = 1;
constexpr uint16_t IDCANCEL = 2;

// Builds a template by appending to one byte buffer. Wider values go through Word, low byte first,
// so the output does not depend on the machine's byte order: Dword(0x00C00000) appends 00 00 C0
// 00.
class Writer {
 public:
  void Word(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(uint16_t(v));
    Word(uint16_t(v >> 16));
  }
  // ASCII text as UTF-16 with its terminator.
  void Text(const std::string& text) {
    // Each byte becomes one 16-bit unit, which is right for ASCII only. Reading it as unsigned
    // char prevents sign extension.
    for (unsigned char c : text) Word(c);
    Word(0);
  }
  // Alignment is counted from the start of the buffer, so a template has to begin at offset 0 of
  // its Writer.
  void AlignDword() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  // Moves the bytes out, so this is the last call on a Writer.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// A dialog template with OK and Cancel buttons.
std::vector<uint8_t> Dialog(const std::string& title) {
  Writer w;
  // The fields follow in the fixed order of a dialog template. No font style is set here, so no
  // font fields may follow the title.
  w.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  w.Dword(0);  // extended style
  // Must equal the number of items written by the loop below, because the reader relies on this
  // count.
  w.Word(2);   // items
  w.Word(0);
  w.Word(0);
  w.Word(240);  // width and height in dialog units
  w.Word(120);
  w.Word(0);  // no menu
  w.Word(0);  // standard class
  w.Text(title);
  struct Item {
    uint16_t id;
    uint32_t style;
    int16_t x;
    const char* label;
  };
  // The buttons are 50 units wide and 14 high: OK covers 128 to 178 and Cancel 184 to 234, leaving
  // 6 units between them and 6 to the right edge of 240.
  for (const Item& item : {Item{IDOK, BS_DEFPUSHBUTTON, 128, "OK"}, Item{IDCANCEL, 0, 184, "Cancel"}}) {
    // Items start on a 4-byte boundary, and the texts before them vary in length. With an empty
    // title the first item starts at 24; OK takes 30 bytes and ends at 54, so two zero bytes put
    // Cancel at 56.
    w.AlignDword();
    w.Dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | item.style);
    w.Dword(0);
    w.Word(uint16_t(item.x));
    w.Word(100);
    w.Word(50);
    w.Word(14);
    w.Word(item.id);
    // 0xFFFF announces that a class number follows instead of a class name.
    w.Word(0xFFFF);  // predefined class: button
    w.Word(0x0080);
    w.Text(item.label);
    w.Word(0);  // no creation data
  }
  return w.Take();
}

struct MenuItem {
  const char* text;  // null: separator
  uint16_t id;
};
struct Popup {
  const char* text;
  std::vector<MenuItem> items;
};

// Writes a two-level menu: every pop-up is followed directly by its own items. No counts are
// stored, so the reader finds the end of each level by MF_END, which must be on the last entry of
// that level and on no earlier one.
std::vector<uint8_t> Menu(const std::vector<Popup>& popups) {
  Writer w;
  w.Word(0);  // version
  w.Word(0);  // header size
  for (size_t p = 0; p < popups.size(); ++p) {
    // A pop-up entry has flags and text but no id word, unlike the items below; adding one would
    // shift everything after it.
    w.Word(uint16_t(MF_POPUP | (p + 1 == popups.size() ? MF_END : 0)));
    w.Text(popups[p].text);
    const auto& items = popups[p].items;
    if (items.empty()) {
      // Without this closing entry the reader would look for the pop-up's items in whatever
      // follows it.
      w.Word(MF_SEPARATOR | MF_END);  // an empty pop-up still needs one entry
      w.Word(0);
      w.Text("");
    }
    for (size_t i = 0; i < items.size(); ++i) {
      uint16_t end = i + 1 == items.size() ? MF_END : 0;
      // A null text becomes a separator, which still gets its id word and an empty text so that
      // the layout stays the same.
      w.Word(uint16_t((items[i].text ? 0 : MF_SEPARATOR) | end));
      w.Word(items[i].id);
      w.Text(items[i].text ? items[i].text : "");
    }
  }
  return w.Take();
}

struct Accel {
  uint16_t flags;
  uint16_t key;
  uint16_t id;
};

// Entries are 8 bytes: flags, key, id and a padding word. The end flag is added here, so callers
// can join tables freely beforehand.
std::vector<uint8_t> Accelerators(const std::vector<Accel>& table) {
  Writer w;
  for (size_t i = 0; i < table.size(); ++i) {
    w.Word(uint16_t(table[i].flags | (i + 1 == table.size() ? ACCEL_LAST : 0)));
    w.Word(table[i].key);
    w.Word(table[i].id);
    w.Word(0);
  }
  return w.Take();
}

// Adds the templates to the module under their type and id; the same number may serve two types,
// as 128 does for a menu and an accelerator table.
bool Register(platform::ResourceModule& module) {
  for (uint16_t id : {149, 150, 151, 152, 164, 165, 170, 171, 188, 190, 191, 207, 234, 266, 267,
                      268, 274, 276, 277, 278, 279, 280, 283, 284, 286, 287, 288, 289, 291})
    module.AddResource(platform::RT_DIALOG, id, Dialog(""));
  // Dialog-init data: an empty list (its terminating zero word).
  for (uint16_t id : {284, 286}) module.AddResource(RT_DLGINIT, id, {0, 0});

  // The part of a label after the tab is display text only. The keys themselves come from the
  // accelerator tables below, so a shortcut has to be changed in both places.
  const Popup file{"&File",
                   {{"&New\tCtrl+N", ID_FILE_NEW},
                    {"&Open...\tCtrl+O", ID_FILE_OPEN},
                    {"&Save\tCtrl+S", ID_FILE_SAVE},
                    {"Save &As...", ID_FILE_SAVE_AS},
                    {nullptr, 0},
                    {"E&xit", ID_APP_EXIT}}};
  const Popup edit{"&Edit",
                   {{"&Undo\tCtrl+Z", ID_EDIT_UNDO},
                    {nullptr, 0},
                    {"Cu&t\tCtrl+X", ID_EDIT_CUT},
                    {"&Copy\tCtrl+C", ID_EDIT_COPY},
                    {"&Paste\tCtrl+V", ID_EDIT_PASTE}}};
  const Popup help{"&Help", {{"&About Plotwright...", ID_APP_ABOUT}}};
  module.AddResource(platform::RT_MENU, 128, Menu({file, edit, help}));
  module.AddResource(platform::RT_MENU, 129, Menu({{"&File", {{"E&xit", ID_APP_EXIT}}}}));
  // Reuses the Edit items under a single pop-up without a title, so changes to them show up in
  // both menus.
  module.AddResource(platform::RT_MENU, 130, Menu({{"", edit.items}}));
  module.AddResource(platform::RT_MENU, 282, Menu({{"", {}}}));
  module.AddResource(platform::RT_MENU, 292,
                     Menu({{"&File", {{"&New\tCtrl+N", ID_FILE_NEW}, {"&Open...\tCtrl+O", ID_FILE_OPEN},
                                      {nullptr, 0}, {"E&xit", ID_APP_EXIT}}},
                           help}));
  module.AddResource(platform::RT_MENU, 7050, Menu({{"", {}}}));
  module.AddResource(platform::RT_MENU, 7075, Menu({{"", {}}}));

  // With FVIRTKEY the key is a virtual-key code, which for letters equals the capital ASCII
  // letter.
  const std::vector<Accel> editing{{FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
                                   {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
                                   {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
                                   {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE}};
  std::vector<Accel> designer{{FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
                              {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
                              {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE}};
  // The designer's table is the file keys followed by the editing keys, so an added editing key
  // reaches both tables.
  designer.insert(designer.end(), editing.begin(), editing.end());
  module.AddResource(platform::RT_ACCELERATOR, 128, Accelerators(designer));
  module.AddResource(platform::RT_ACCELERATOR, 129, Accelerators(editing));
  return true;
}

// Must stay above g_registered: objects in one source file are initialised in order of definition,
// and Register needs a finished module.
platform::ResourceModule g_resources("Language resources");
// Exists for its initialiser, which runs Register when the module is loaded; the value is always
// true.
const bool g_registered = Register(g_resources);

}  // namespace
