// The 80 x 25 monochrome text screen, kept in memory: 4000 bytes of cells
// (character, attribute), a cursor, the current attribute, a tab width and
// a top row from which the screen scrolls.
//
// Bytes written: 8 moves back one cell, 9 to the next tab stop (when the tab
// width is 2 or more), 10 to the start of the next line, 11 to the top row,
// 12 clears the screen and goes to the top row, 14 makes the next byte the
// attribute; bytes 32 to 255 are written with the attribute, others are
// ignored. Passing the last line scrolls the rows from the top row up by one
// and clears the last line. An output level below 2 turns all output off.
#pragma once

#include <cstdint>

#include "converter/runtime/critical_sections.h"

namespace holtmere::runtime {

class MonoScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kBytes = kColumns * kRows * 2;

  MonoScreen();
  ~MonoScreen();
  MonoScreen(const MonoScreen&) = delete;
  MonoScreen& operator=(const MonoScreen&) = delete;

  void Write(const char* text);
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Moves the cursor to (column 0-79, row 0-24) and prints there; nothing
  // for a place off the screen.
  void PrintAt(int column, int row, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // Spaces with the current attribute, cursor to the top row.
  void Clear();
  void SetTopRow(int row);          // 0-24; others are ignored
  void SetTabWidth(int width);      // > 0; others are ignored
  // The display segment: where a real screen would lie, ((segment &
  // 0xFFFFFF) + 22) << 15. The screen here is memory only; it is kept.
  void SetBase(uint32_t segment);
  void SetOutputLevel(int level);

  uint8_t Character(int column, int row) const;
  uint8_t Attribute(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  uint8_t CurrentAttribute() const;
  uint32_t Base() const;

 private:
  void Put(uint8_t byte);
  void NewLine();
  void Scroll();

  CriticalSectionRecord* lock_;
  uint8_t cells_[kBytes];
  int cursor_ = 0;  // cell index
  uint8_t attribute_ = 0x07;
  bool attributeNext_ = false;
  int tabWidth_ = 8;
  int topRow_ = 0;
  int outputLevel_ = 2;
  uint32_t segment_ = 0;
};

// The process-wide screen.
MonoScreen& GetMonoScreen();

}  // namespace holtmere::runtime
