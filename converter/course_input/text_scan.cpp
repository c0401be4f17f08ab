/*
 * One cursor moves forward through a line. Each read skips white space, then steps past a field it
 * accepts. A mismatch leaves the cursor on the field and the output unchanged, so another read can
 * be tried there.
 */
#include "converter/course_input/text_scan.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace holtmere::scan {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void Fields::SkipSpace() {
  while (IsSpace(*p_)) ++p_;
}

bool Fields::Word(std::string* out) {
  SkipSpace();
  const char* start = p_;
  while (*p_ && !IsSpace(*p_)) ++p_;
  if (p_ == start) return false;
  out->assign(start, p_);
  return true;
}

bool Fields::Int(int* out) {
  SkipSpace();
  const char* q = p_;
  if (*q == '+' || *q == '-') ++q;
  if (*q < '0' || *q > '9') return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(p_, &end, 10);
  // A number outside int is clamped, not refused: with a 64-bit long, 3000000000 gives 2147483647.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  *out = int(value);
  p_ = end;
  return true;
}

bool Fields::Float(float* out) {
  SkipSpace();
  // Only the decimal form: optional sign, digits with an optional point,
  // and an exponent only when digits follow its 'e'. "inf", "nan" and hex
  // digits are no number.
  const char* q = p_;
  if (*q == '+' || *q == '-') ++q;
  const char* digits = q;
  while (*q >= '0' && *q <= '9') ++q;
  bool any = q != digits;
  if (*q == '.') {
    ++q;
    const char* fraction = q;
    while (*q >= '0' && *q <= '9') ++q;
    any = any || q != fraction;
  }
  if (!any) return false;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    // In "2e+" no digit follows, so the value is 2 and "e+" stays unread.
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      q = e;
    }
  }
  // strtof alone would read "0x10" as 16; the copy holds just the scanned "0".
  const std::string number(p_, q);
  *out = std::strtof(number.c_str(), nullptr);
  p_ = q;
  return true;
}

bool Fields::AtEnd() {
  SkipSpace();
  return *p_ == '\0';
}

bool FirstWord(const char* line, std::string* word, const char** rest) {
  Fields fields(line);
  if (!fields.Word(word)) return false;
  for (char& c : *word) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  // Points into the caller's line, at the white space or NUL that ended the word.
  if (rest) *rest = fields.Rest();
  return true;
}

}  // namespace holtmere::scan
