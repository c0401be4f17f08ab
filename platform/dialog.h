// Modal dialogs made from templates in the resource chain and driven by a
// dialog procedure, as the host's dialogs expect. The dialog's controls live
// in a Dialog object that the procedure reads and changes through the
// control functions below; a runner shows it. The desktop runner is a GTK 3
// dialog (when a display is there); without a display the headless runner
// initialises the dialog and presses its default button (OK); tests install
// a runner of their own.
//
// A dialog template (resource type RT_DIALOG) is text, one line each:
//   DIALOG <title>
//   <kind> <id> <caption>      kind: COMBOBOX, CHECKBOX, RADIOBUTTON, BUTTON or LABEL
// OK (id 1) and Cancel (id 2) buttons are added when the template has none.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/win_types.h"
#include "platform/window_messages.h"

namespace platform {

// Notifications in the high word of WM_COMMAND's wParam.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t CBN_SELENDOK = 9;
constexpr int CB_ERR = -1;

inline constexpr uintptr_t MakeCommand(int id, uint32_t notification) {
  return (uintptr_t(notification) << 16) | (uintptr_t(id) & 0xFFFF);
}
inline constexpr int CommandId(uintptr_t wParam) { return int(wParam & 0xFFFF); }
inline constexpr uint32_t CommandNotification(uintptr_t wParam) { return uint32_t((wParam >> 16) & 0xFFFF); }

enum class ControlKind { kComboBox, kCheckBox, kRadioButton, kButton, kLabel };

struct DialogTemplateControl {
  ControlKind kind;
  int id;
  std::string caption;
};

struct DialogTemplate {
  std::string title;
  std::vector<DialogTemplateControl> controls;
};

// Nothing (and the reason in error) when a line is not of the forms above.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error = nullptr);

struct DialogItem {
  std::string text;
  intptr_t data = 0;
};

struct DialogControl {
  ControlKind kind = ControlKind::kLabel;
  int id = 0;
  std::string caption;
  std::vector<DialogItem> items;  // combo boxes
  int selection = CB_ERR;
  bool checked = false;
  bool enabled = true;
};

class Dialog;
// The dialog procedure: nonzero when it handled the message.
using DialogProc = intptr_t (*)(HWND dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The live state of one dialog. Its handle (HWND) is the object's address.
class Dialog {
 public:
  Dialog(const DialogTemplate& from, DialogProc proc);

  HWND handle() { return this; }
  static Dialog* FromHandle(HWND handle) { return static_cast<Dialog*>(handle); }

  const std::string& title() const { return title_; }
  std::vector<DialogControl>& controls() { return controls_; }
  DialogControl* Find(int id);

  // Sends a message to the procedure.
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void End(int result);
  bool ended() const { return ended_; }
  int result() const { return result_; }

 private:
  std::string title_;
  std::vector<DialogControl> controls_;
  DialogProc proc_;
  bool ended_ = false;
  int result_ = 0;
};

// Control functions over a dialog handle; a missing control is a null handle.
HWND GetDlgItem(HWND dialog, int id);
int ComboBoxResetContent(HWND control);
// The new item's position, CB_ERR without a control.
int ComboBoxAddString(HWND control, const char* text);
int ComboBoxSetItemData(HWND control, int index, intptr_t data);
intptr_t ComboBoxGetItemData(HWND control, int index);
int ComboBoxSetCurSel(HWND control, int index);
int ComboBoxGetCurSel(HWND control);
int ComboBoxGetCount(HWND control);
void EnableWindow(HWND control, bool enable);
void CheckDlgButton(HWND dialog, int id, bool checked);
bool IsDlgButtonChecked(HWND dialog, int id);
bool EndDialog(HWND dialog, int result);

// Shows template `name` of the resource chain modally: WM_INITDIALOG (lParam =
// param), then a WM_COMMAND for every user action until the procedure ends
// the dialog. Returns the result given to EndDialog, -1 when the template is
// missing or malformed or the dialog cannot be shown.
int DialogBoxParam(const ResourceId& name, HWND owner, DialogProc proc, intptr_t param);

// Shows a dialog until it ends; returns false when it cannot be shown.
using DialogRunner = std::function<bool(Dialog& dialog)>;
// Installs the runner DialogBoxParam uses; an empty one restores the default
// (GTK when a display is there, else headless). Returns the one before.
DialogRunner SetDialogRunner(DialogRunner runner);

// Presses OK (id 1) of an initialised dialog whose procedure did not end it.
bool HeadlessDialogRunner(Dialog& dialog);

}  // namespace platform
