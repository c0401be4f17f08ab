/*
 * Interprets text byte by byte into an in-memory grid of character and attribute pairs. Print and
 * PrintAt format into a local buffer and pass it to Write, which feeds Put under the lock; Put
 * handles control bytes and calls NewLine and Scroll when the cursor leaves a row or the screen.
 * Between calls the cursor stays within 0 to 1999, which is what keeps the cell writes in bounds.
 */
#include "converter/runtime/mono_screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace holtmere::runtime {

namespace {
constexpr int kTextBytes = 256;
}  // namespace

MonoScreen::MonoScreen() : lock_(GetCriticalSection()) {
  std::memset(cells_, 0, sizeof cells_);
  for (int i = 0; i < kColumns * kRows; ++i) {
    cells_[2 * i] = ' ';
    // The member initialisers have already run, so attribute_ holds its default here.
    cells_[2 * i + 1] = attribute_;
  }
}

MonoScreen::~MonoScreen() { ReleaseCriticalSection(lock_); }

void MonoScreen::Write(const char* text) {
  if (!text) return;
  CriticalSectionHold hold(lock_);
  if (outputLevel_ < 2) return;
  for (const char* p = text; *p; ++p) Put(static_cast<uint8_t>(*p));
}

void MonoScreen::Print(const char* format, ...) {
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 255 characters and the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Write(text);
}

void MonoScreen::PrintAt(int column, int row, const char* format, ...) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CriticalSectionHold hold(lock_);  // recursive: Write takes it again
  // Tested before the cursor moves, so a silenced call leaves the position as it was.
  if (outputLevel_ < 2) return;
  cursor_ = row * kColumns + column;
  Write(text);
}

void MonoScreen::Clear() {
  CriticalSectionHold hold(lock_);
  if (outputLevel_ < 2) return;
  Put(12);
}

void MonoScreen::SetTopRow(int row) {
  CriticalSectionHold hold(lock_);
  if (row >= 0 && row < kRows) topRow_ = row;
}

void MonoScreen::SetTabWidth(int width) {
  CriticalSectionHold hold(lock_);
  if (width > 0) tabWidth_ = width;
}

void MonoScreen::SetBase(uint32_t segment) {
  CriticalSectionHold hold(lock_);
  segment_ = segment;
}

void MonoScreen::SetOutputLevel(int level) {
  CriticalSectionHold hold(lock_);
  outputLevel_ = level;
}

// Two bytes per cell: column 5, row 2 is cell 165, with its character at 330 and attribute at 331.
// The position is not checked, so callers must stay on the screen.
uint8_t MonoScreen::Character(int column, int row) const { return cells_[2 * (row * kColumns + column)]; }
uint8_t MonoScreen::Attribute(int column, int row) const { return cells_[2 * (row * kColumns + column) + 1]; }
int MonoScreen::CursorColumn() const { return cursor_ % kColumns; }
int MonoScreen::CursorRow() const { return cursor_ / kColumns; }
uint8_t MonoScreen::CurrentAttribute() const { return attribute_; }
// Segment 0 gives 22 << 15, which is 0xB0000.
uint32_t MonoScreen::Base() const { return ((segment_ & 0xFFFFFF) + 22) << 15; }

void MonoScreen::Put(uint8_t byte) {
  // This comes before the control codes, so after a 14 even a 10 is an attribute and not a new
  // line. The pending state carries over to the next Write.
  if (attributeNext_) {
    attribute_ = byte;
    attributeNext_ = false;
    return;
  }
  switch (byte) {
    case 8:
      if (cursor_ > 0) --cursor_;
      return;
    case 9: {
      if (tabWidth_ < 2) return;
      // With width 8, column 13 goes to 16; column 75 would go to 80, off the row, and starts a
      // new line instead.
      const int stop = (CursorColumn() / tabWidth_ + 1) * tabWidth_;
      if (stop >= kColumns) NewLine();
      else cursor_ = CursorRow() * kColumns + stop;
      return;
    }
    case 10:
      NewLine();
      return;
    case 11:
      cursor_ = topRow_ * kColumns;
      return;
    case 12:
      for (int i = 0; i < kColumns * kRows; ++i) {
        cells_[2 * i] = ' ';
        cells_[2 * i + 1] = attribute_;
      }
      cursor_ = topRow_ * kColumns;
      return;
    case 14:
      attributeNext_ = true;
      return;
    default:
      break;
  }
  if (byte < 32) return;
  cells_[2 * cursor_] = byte;
  cells_[2 * cursor_ + 1] = attribute_;
  // After the last cell the cursor would be 2000, so the screen scrolls at once and not at the
  // next character.
  if (++cursor_ == kColumns * kRows) {
    Scroll();
    cursor_ = (kRows - 1) * kColumns;
  }
}

void MonoScreen::NewLine() {
  if (CursorRow() + 1 < kRows) {
    cursor_ = (CursorRow() + 1) * kColumns;
  } else {
    Scroll();
    cursor_ = (kRows - 1) * kColumns;
  }
}

void MonoScreen::Scroll() {
  const int rowBytes = kColumns * 2;
  // With top row 20, rows 21 to 24 move up one, 640 bytes; the ranges overlap, hence memmove. With
  // top row 24 nothing moves and the last row is just cleared.
  if (topRow_ < kRows - 1)
    std::memmove(cells_ + topRow_ * rowBytes, cells_ + (topRow_ + 1) * rowBytes,
                 static_cast<size_t>((kRows - 1 - topRow_) * rowBytes));
  for (int c = 0; c < kColumns; ++c) {
    cells_[(kRows - 1) * rowBytes + 2 * c] = ' ';
    cells_[(kRows - 1) * rowBytes + 2 * c + 1] = attribute_;
  }
}

MonoScreen& GetMonoScreen() {
  static MonoScreen* screen = new MonoScreen;  // lives to the end: printing may come late
  return *screen;
}

}  // namespace holtmere::runtime
