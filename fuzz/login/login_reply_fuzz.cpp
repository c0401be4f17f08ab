// Feeds arbitrary text to the login reply parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "login/reply_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  size_t bytes = 0;
  for (const auto& [key, value] : oskel::AuthorizeReplyParser::Parse(reply)) bytes += key.size() + value.size();
  if (bytes > size) std::abort();  // the pieces come from the reply
  return 0;
}
