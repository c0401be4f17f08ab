// Feeds arbitrary text as an ini file to the profile-string calls: the first
// byte sets the caller's buffer size, the next two lines are the section and
// key, the rest is the file. The buffer is exactly that size, so that a
// write past it shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempDir dir("fuzz_profile_wrappers_");
  const std::string file = (dir.path() / "input.ini").string();
  if (size < 1) return 0;
  const uint32_t bufferSize = data[0] % 48;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t first = input.find('\n');
  if (first == std::string::npos) return 0;
  const size_t second = input.find('\n', first + 1);
  if (second == std::string::npos) return 0;
  const std::string section = input.substr(0, first), key = input.substr(first + 1, second - first - 1);
  if (!testsupport::WriteFile(file, input.substr(second + 1))) std::abort();

  std::vector<char> buffer(bufferSize);
  const uint32_t n = platform::GetPrivateProfileString(section.c_str(), key.c_str(), "default", buffer.data(),
                                                       bufferSize, file.c_str());
  if (bufferSize > 0 && (n >= bufferSize || buffer[n] != '\0')) std::abort();  // a value may hold NUL bytes
  platform::ReadProfileString(file, section, key);
  return 0;
}
