// Reading a text line by line, for the small line-based resource formats.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The lines of a text one after the other, without their line ends ("\n"
// or "\r\n"), numbered from 1. A text with n line feeds has n + 1 lines, the
// last one empty when the text ends with a line feed.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  // The next line; false after the last.
  bool Next(std::string_view* line) {
    if (start_ > text_.size()) return false;
    size_t end = text_.find('\n', start_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(start_, end - start_);
    start_ = end + 1;
    ++number_;
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    return true;
  }
  // Number of the line Next gave last (0 before the first).
  size_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t start_ = 0;
  size_t number_ = 0;
};

}  // namespace platform
