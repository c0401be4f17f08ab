#include "converter/runtime/mono_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace holtmere::runtime {
namespace {

std::string Row(const MonoScreen& s, int row) {
  std::string text;
  for (int c = 0; c < MonoScreen::kColumns; ++c) text += char(s.Character(c, row));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(MonoScreen, ControlBytes) {
  MonoScreen s;
  s.Write("ab\bc");  // back one cell: c over b
  EXPECT_EQ(Row(s, 0), "ac");
  s.Write("\tX");    // tab width 8: column 8
  EXPECT_EQ(Row(s, 0), "ac      X");
  s.SetTabWidth(1);  // below 2: tabs do nothing
  s.Write("\tY");
  EXPECT_EQ(Row(s, 0), "ac      XY");
  s.SetTabWidth(4);
  s.Write("\nd\x0e\x70" "e");  // next line; 14 sets the attribute of what follows
  EXPECT_EQ(Row(s, 1), "de");
  EXPECT_EQ(s.Attribute(0, 1), 0x07);
  EXPECT_EQ(s.Attribute(1, 1), 0x70);
  EXPECT_EQ(s.CurrentAttribute(), 0x70);
  s.Write("\x01\x0d\x1f");  // other control bytes are ignored
  EXPECT_EQ(s.CursorColumn(), 2);
  s.Write("\v" "Z");  // 11: to the top row
  EXPECT_EQ(Row(s, 0), "Zc      XY");
  s.Write("\xe9");  // bytes above 127 are written too
  EXPECT_EQ(s.Character(1, 0), 0xE9);

  s.SetTopRow(3);
  s.Write("\f");  // 12: clear, then the top row
  for (int r = 0; r < MonoScreen::kRows; ++r) EXPECT_EQ(Row(s, r), "") << r;
  EXPECT_EQ(s.Attribute(5, 5), 0x70);
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(s.CursorColumn(), 0);

  s.PrintAt(77, 24, "%d", 42);
  EXPECT_EQ(s.Character(77, 24), '4');
  EXPECT_EQ(s.Character(78, 24), '2');
  s.PrintAt(80, 0, "off the screen");
  EXPECT_EQ(Row(s, 0), "");

  s.SetOutputLevel(1);  // below 2: nothing is written
  s.Print("hidden");
  EXPECT_EQ(s.Character(0, 3), ' ');
  s.SetBase(0xB000);
  EXPECT_EQ(s.Base(), (0xB000u + 22) << 15);
}

TEST(MonoScreen, PassingTheLastLineScrollsFromTheTopRow) {
  MonoScreen s;
  s.Write("keep");
  s.SetTopRow(1);
  for (int r = 1; r < MonoScreen::kRows; ++r) s.PrintAt(0, r, "row %d", r);
  s.Write("\nnew");
  EXPECT_EQ(Row(s, 0), "keep") << "rows above the top row stay";
  EXPECT_EQ(Row(s, 1), "row 2");
  EXPECT_EQ(Row(s, 23), "row 24");
  EXPECT_EQ(Row(s, 24), "new");

  // Writing into the last cell passes the last line too.
  s.PrintAt(0, 24, "%s", std::string(80, 'w').c_str());
  EXPECT_EQ(Row(s, 23), std::string(80, 'w'));
  EXPECT_EQ(Row(s, 24), "");
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorColumn(), 0);

  // A tab past the last tab stop of a row goes to the next line.
  s.PrintAt(76, 10, "\tT");
  EXPECT_EQ(s.Character(0, 11), 'T');
}

}  // namespace
}  // namespace holtmere::runtime
