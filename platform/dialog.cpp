/*
 * Runs modal dialogs described by text templates, without a real window system underneath.
 * DialogBoxParam finds and parses the template, builds a Dialog, sends WM_INITDIALOG and hands the
 * dialog to a runner, which must bring it to an end. Window handles are plain pointers to Dialog
 * or DialogControl objects, so the control functions read and write that state directly. The
 * installed runner is shared by all threads under g_runnerMutex.
 */
#include "platform/dialog.h"

#include <mutex>
#include <sstream>

#include "platform/gtk_module.h"
#include "platform/text_lines.h"

namespace platform {
namespace {

std::mutex g_runnerMutex;
DialogRunner g_runner;

std::optional<ControlKind> KindFromWord(std::string_view word) {
  if (word == "COMBOBOX") return ControlKind::kComboBox;
  if (word == "CHECKBOX") return ControlKind::kCheckBox;
  if (word == "RADIOBUTTON") return ControlKind::kRadioButton;
  if (word == "BUTTON") return ControlKind::kButton;
  if (word == "LABEL") return ControlKind::kLabel;
  return std::nullopt;
}

// Nothing checks the handle's kind: it must come from GetDlgItem, not be a dialog's own.
DialogControl* ControlOf(HWND control) { return static_cast<DialogControl*>(control); }

// The sign is tested before the cast, since -1 as size_t would be a huge number. A null control is
// invalid as well.
bool IndexValid(const DialogControl* c, int index) { return c && index >= 0 && size_t(index) < c->items.size(); }

// The desktop runner when the GTK module is there, else the headless one.
bool DefaultRunner(Dialog& dialog) {
  using GtkDialogFunction = bool (*)(Dialog&);
  if (auto run = reinterpret_cast<GtkDialogFunction>(GtkModuleSymbol("GreenhollowGtkDialog"))) return run(dialog);
  return HeadlessDialogRunner(dialog);
}

}  // namespace

// The first line that is not blank gives the title, each later one a control. "BUTTON 1 Close now"
// yields a button with id 1 and the caption "Close now".
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
  auto fail = [&](size_t line, const std::string& why) -> std::optional<DialogTemplate> {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  DialogTemplate result;
  bool haveHeader = false;
  TextLines lines(text);
  std::string_view line;
  while (lines.Next(&line)) {
    const size_t lineNumber = lines.number();
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const size_t wordEnd = line.find(' ');
    const std::string_view word = line.substr(0, wordEnd);
    // Only the one separating space is dropped; further spaces stay in the title or, below, make
    // the id text empty.
    const std::string_view rest = wordEnd == std::string_view::npos ? std::string_view() : line.substr(wordEnd + 1);
    if (!haveHeader) {
      if (word != "DIALOG") return fail(lineNumber, "a template starts with DIALOG <title>");
      result.title = std::string(rest);
      haveHeader = true;
    } else {
      auto kind = KindFromWord(word);
      if (!kind) return fail(lineNumber, "unknown control kind '" + std::string(word) + "'");
      const size_t idEnd = rest.find(' ');
      const std::string idText(rest.substr(0, idEnd));
      int id = 0;
      size_t used = 0;
      try {
        // stoi throws for text without a number or beyond int, and stops quietly at the first
        // foreign character. "12x" gives 12 with used = 2, which the length test below rejects.
        id = std::stoi(idText, &used);
      } catch (...) {
        used = 0;
      }
      if (idText.empty() || used != idText.size() || id < 0 || id > 0xFFFF)
        return fail(lineNumber, "control id '" + idText + "' is not a number from 0 to 65535");
      const std::string caption = idEnd == std::string_view::npos ? std::string() : std::string(rest.substr(idEnd + 1));
      result.controls.push_back({*kind, id, caption});
    }
  }
  if (!haveHeader) return fail(lines.number(), "empty template");
  return result;
}

// Copies the template's controls in order and appends OK and Cancel buttons where their ids are
// missing, so a control with either id can always be found.
Dialog::Dialog(const DialogTemplate& from, DialogProc proc) : title_(from.title), proc_(proc) {
  bool haveOk = false, haveCancel = false;
  for (const DialogTemplateControl& c : from.controls) {
    DialogControl control;
    control.kind = c.kind;
    control.id = c.id;
    control.caption = c.caption;
    controls_.push_back(control);
    haveOk |= c.id == IDOK;
    haveCancel |= c.id == IDCANCEL;
  }
  auto addButton = [this](int id, const char* caption) {
    DialogControl button;
    button.kind = ControlKind::kButton;
    button.id = id;
    button.caption = caption;
    controls_.push_back(button);
  };
  if (!haveOk) addButton(IDOK, "OK");
  if (!haveCancel) addButton(IDCANCEL, "Cancel");
}

// With duplicate ids the first control wins. The pointer returned is also the control's handle and
// points into controls_.
DialogControl* Dialog::Find(int id) {
  for (DialogControl& c : controls_)
    if (c.id == id) return &c;
  return nullptr;
}

intptr_t Dialog::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return proc_ ? proc_(handle(), message, wParam, lParam) : 0;
}

// Only marks the dialog as ended; whoever runs it has to look at ended(). A second call replaces
// the result.
void Dialog::End(int result) {
  ended_ = true;
  result_ = result;
}

HWND GetDlgItem(HWND dialog, int id) { return dialog ? Dialog::FromHandle(dialog)->Find(id) : nullptr; }

int ComboBoxResetContent(HWND control) {
  if (!control) return CB_ERR;
  ControlOf(control)->items.clear();
  // The selection goes with the items, or it would point at an entry that no longer exists.
  ControlOf(control)->selection = CB_ERR;
  return 0;
}

// Returns the new item's index, which ComboBoxSetItemData then takes. Null text is stored as
// empty, and the item's data starts at 0.
int ComboBoxAddString(HWND control, const char* text) {
  if (!control) return CB_ERR;
  ControlOf(control)->items.push_back({text ? text : "", 0});
  return int(ControlOf(control)->items.size()) - 1;
}

int ComboBoxSetItemData(HWND control, int index, intptr_t data) {
  if (!IndexValid(ControlOf(control), index)) return CB_ERR;
  ControlOf(control)->items[size_t(index)].data = data;
  return 0;
}

intptr_t ComboBoxGetItemData(HWND control, int index) {
  if (!IndexValid(ControlOf(control), index)) return CB_ERR;
  return ControlOf(control)->items[size_t(index)].data;
}

// An index out of range, -1 included, clears the selection and answers CB_ERR.
int ComboBoxSetCurSel(HWND control, int index) {
  if (!control) return CB_ERR;
  if (!IndexValid(ControlOf(control), index)) {
    ControlOf(control)->selection = CB_ERR;
    return CB_ERR;
  }
  ControlOf(control)->selection = index;
  return index;
}

int ComboBoxGetCurSel(HWND control) { return control ? ControlOf(control)->selection : CB_ERR; }

int ComboBoxGetCount(HWND control) { return control ? int(ControlOf(control)->items.size()) : CB_ERR; }

void EnableWindow(HWND control, bool enable) {
  if (control) ControlOf(control)->enabled = enable;
}

void CheckDlgButton(HWND dialog, int id, bool checked) {
  if (DialogControl* c = ControlOf(GetDlgItem(dialog, id))) c->checked = checked;
}

bool IsDlgButtonChecked(HWND dialog, int id) {
  DialogControl* c = ControlOf(GetDlgItem(dialog, id));
  return c && c->checked;
}

bool EndDialog(HWND dialog, int result) {
  if (!dialog) return false;
  Dialog::FromHandle(dialog)->End(result);
  return true;
}

// Returns the earlier runner so that the caller can put it back. An empty runner restores the
// choice made by DefaultRunner.
DialogRunner SetDialogRunner(DialogRunner runner) {
  std::lock_guard<std::mutex> lock(g_runnerMutex);
  DialogRunner previous = std::move(g_runner);
  g_runner = std::move(runner);
  return previous;
}

// Acts as a user who clicks OK at once. The procedure may end the dialog with a result of its own;
// if it leaves it open, IDOK ends it, so this never waits.
bool HeadlessDialogRunner(Dialog& dialog) {
  if (!dialog.ended()) dialog.Send(WM_COMMAND, MakeCommand(IDOK, BN_CLICKED), 0);
  if (!dialog.ended()) dialog.End(IDOK);
  return true;
}

// Returns the result given to EndDialog, or -1 when the template is missing or malformed, the
// runner fails, or it returns with the dialog still open.
int DialogBoxParam(const ResourceId& name, HWND, DialogProc proc, intptr_t param) {
  auto resource = FindResource(RT_DIALOG, name);
  if (!resource) return -1;
  auto parsed =
      ParseDialogTemplate(std::string_view(static_cast<const char*>(resource->data), resource->size), nullptr);
  if (!parsed) return -1;
  Dialog dialog(*parsed, proc);
  dialog.Send(WM_INITDIALOG, 0, param);
  DialogRunner runner;
  {
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    // The runner is copied and the lock released before it runs: the dialog procedure may open
    // another dialog or set a runner, which would block on the held mutex.
    runner = g_runner;
  }
  // The procedure may already have ended the dialog during WM_INITDIALOG; it is then never shown.
  if (!dialog.ended()) {
    const bool shown = runner ? runner(dialog) : DefaultRunner(dialog);
    if (!shown) return -1;
  }
  return dialog.ended() ? dialog.result() : -1;
}

}  // namespace platform
