// Feeds arbitrary bytes as a file to the text-mode reader: the first byte
// sets the line buffer size of the fixed-size reads. Reading line by line,
// whole lines and the whole file must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempDir dir("fuzz_text_file_");
  const std::filesystem::path file = dir.path() / "input.txt";
  if (size < 1) return 0;
  const int bufferSize = data[0] % 64;
  if (!testsupport::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)))
    std::abort();

  const auto whole = platform::ReadTextFile(file);
  if (!whole) std::abort();
  std::string lines, line;
  platform::TextFileReader byLine(file);
  while (byLine.ReadLine(line)) lines += line;
  if (lines != *whole) std::abort();

  std::string pieces;
  std::vector<char> buffer(static_cast<size_t>(bufferSize));  // exactly the size given, so overruns show
  platform::TextFileReader fixed(file);
  while (bufferSize > 1 && fixed.ReadLine(buffer.data(), bufferSize)) pieces += std::string(buffer.data());
  if (bufferSize > 1 && whole->find('\0') == std::string::npos && pieces != *whole) std::abort();
  return 0;
}
