/*
 * Checks dialog templates written as text and the control functions that work on the dialogs built
 * from them. ParseDialogTemplate turns the text into a title and controls, a Dialog is made from
 * that, and GetDlgItem supplies the handles the combo box calls take.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

TEST(DialogTemplate, ParsesControlsAndRefusesMalformedLines) {
  std::string error;
  // Mixes both kinds of line end, a blank line, and a title with a space in it; the checkbox has
  // no caption, which is read as an empty one.
  auto parsed = ParseDialogTemplate("DIALOG Pick one\r\nCOMBOBOX 1002 Adapter\nCHECKBOX 7\n\nBUTTON 1 Go\n", &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->title, "Pick one");
  ASSERT_EQ(parsed->controls.size(), 3u);
  EXPECT_EQ(parsed->controls[0].kind, ControlKind::kComboBox);
  EXPECT_EQ(parsed->controls[0].id, 1002);
  EXPECT_EQ(parsed->controls[0].caption, "Adapter");
  EXPECT_EQ(parsed->controls[1].caption, "");
  // A template with its own OK keeps it; Cancel is added.
  Dialog dialog(*parsed, nullptr);
  EXPECT_EQ(dialog.Find(IDOK)->caption, "Go");
  EXPECT_NE(dialog.Find(IDCANCEL), nullptr);

  // In order: no text, no DIALOG line, an unknown control kind, an id that is not a number, an id
  // above 65535 and a negative id.
  const char* bad[] = {"", "COMBOBOX 1 x", "DIALOG t\nSLIDER 3 x", "DIALOG t\nCOMBOBOX x1 y", "DIALOG t\nLABEL 70000 z",
                       "DIALOG t\nLABEL -1 z"};
  for (const char* text : bad) EXPECT_FALSE(ParseDialogTemplate(text, &error)) << text;
}

TEST(DialogControls, ComboBoxesAndButtons) {
  Dialog dialog(*ParseDialogTemplate("DIALOG t\nCOMBOBOX 5 c\nCHECKBOX 6 w\n"), nullptr);
  HWND combo = GetDlgItem(dialog.handle(), 5);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(GetDlgItem(dialog.handle(), 99), nullptr);
  EXPECT_EQ(ComboBoxAddString(combo, "a"), 0);
  EXPECT_EQ(ComboBoxAddString(combo, "b"), 1);
  EXPECT_EQ(ComboBoxSetItemData(combo, 1, 42), 0);
  EXPECT_EQ(ComboBoxSetItemData(combo, 2, 1), CB_ERR);
  EXPECT_EQ(ComboBoxSetCurSel(combo, 1), 1);
  EXPECT_EQ(ComboBoxGetItemData(combo, ComboBoxGetCurSel(combo)), 42);
  // An index out of range also drops the current selection, so item 1 is no longer selected on the
  // next line.
  EXPECT_EQ(ComboBoxSetCurSel(combo, 5), CB_ERR);
  EXPECT_EQ(ComboBoxGetCurSel(combo), CB_ERR);
  EXPECT_EQ(ComboBoxGetItemData(combo, CB_ERR), CB_ERR);
  ComboBoxResetContent(combo);
  EXPECT_EQ(ComboBoxGetCount(combo), 0);
  CheckDlgButton(dialog.handle(), 6, true);
  EXPECT_TRUE(IsDlgButtonChecked(dialog.handle(), 6));
  EXPECT_FALSE(IsDlgButtonChecked(dialog.handle(), 99));
  // A null handle is a missing control, never a crash.
  EXPECT_EQ(ComboBoxAddString(nullptr, "x"), CB_ERR);
  EnableWindow(nullptr, false);
}

// No template has this id. The result -1 cannot be mistaken for a button id such as IDOK.
TEST(DialogBox, MissingTemplateFails) { EXPECT_EQ(DialogBoxParam(60001, nullptr, nullptr, 0), -1); }

}  // namespace
