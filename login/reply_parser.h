// Parser of the login service's plain-text reply: key and value lines.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace oskel {

class AuthorizeReplyParser {
 public:
  // Cuts the reply into lines, trims blanks, CR, tab and LF at both ends,
  // skips empty lines and "#" comments, and splits each line at the first
  // occurrence of the first separator of "=", " ", "\t", "," that the line
  // holds. The first value of a repeated key stays.
  static std::map<std::string, std::string> Parse(std::string_view reply);

  // Trims the characters blank, CR, tab and LF at both ends.
  static std::string_view Trim(std::string_view text);
};

}  // namespace oskel
