/*
 * Turns reply text into a map of trimmed keys and values, one line at a time.
 */
#include "login/reply_parser.h"

namespace oskel {
namespace {
constexpr std::string_view kTrimmed = " \r\t\n";
constexpr std::string_view kSeparators[] = {"=", " ", "\t", ","};
}  // namespace

std::string_view AuthorizeReplyParser::Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

std::map<std::string, std::string> AuthorizeReplyParser::Parse(std::string_view reply) {
  std::map<std::string, std::string> pairs;
  std::string text(reply);
  // Ends the last line, which the loop would otherwise miss when the reply has no final line feed.
  text += '\n';
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    std::string_view line = Trim(std::string_view(text).substr(start, end - start));
    if (line.empty() || line.front() == '#') continue;
    // The order of kSeparators decides, not the position in the line: "a b=c" gives "a b" and "c".
    // A line with none of them is dropped.
    for (std::string_view separator : kSeparators) {
      const size_t at = line.find(separator);
      if (at == std::string_view::npos) continue;
      // emplace keeps the first value of a repeated key.
      pairs.emplace(std::string(Trim(line.substr(0, at))), std::string(Trim(line.substr(at + 1))));
      break;
    }
  }
  return pairs;
}

}  // namespace oskel
