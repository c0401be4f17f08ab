// Feeds arbitrary text to the ini reader: the first two lines are the section
// and key to look up, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\n');
  if (first == std::string::npos) return 0;
  size_t second = input.find('\n', first + 1);
  if (second == std::string::npos) return 0;
  std::string section = input.substr(0, first), key = input.substr(first + 1, second - first - 1);
  auto value = platform::FindProfileString(input.substr(second + 1), section, key);
  if (value) {
    volatile size_t n = value->size();
    (void)n;
  }
  return 0;
}
