#include "converter/course_input/text_scan.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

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
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  *out = int(value);
  p_ = end;
  return true;
}

bool Fields::Float(float* out) {
  SkipSpace();
  if (!*p_) return false;
  char* end = nullptr;
  const float value = std::strtof(p_, &end);
  if (end == p_) return false;
  *out = value;
  p_ = end;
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
  if (rest) *rest = fields.Rest();
  return true;
}

}  // namespace holtmere::scan
