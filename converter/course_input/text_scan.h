// Reading fields from a line of text the way the C runtime's scanner reads
// "%s", "%d" and "%f": leading white space is skipped before each field.
#pragma once

#include <string>

namespace holtmere::scan {

bool IsSpace(char c);

class Fields {
 public:
  explicit Fields(const char* text) : p_(text ? text : "") {}

  // A run of characters up to the next white space.
  bool Word(std::string* out);
  // A decimal whole number with an optional sign.
  bool Int(int* out);
  // A floating-point number.
  bool Float(float* out);
  // Nothing but white space is left.
  bool AtEnd();
  const char* Rest() const { return p_; }

 private:
  void SkipSpace();
  const char* p_;
};

// Splits a line into its first word, upper-cased in ASCII (leading white
// space skipped), and the text after that word. False when the line holds
// no word.
bool FirstWord(const char* line, std::string* word, const char** rest);

}  // namespace holtmere::scan
