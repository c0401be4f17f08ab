/*
 * Reads and writes whole files, with the text forms and byte forms sharing one implementation in
 * each direction.
 */
#include "testsupport/file_io.h"

#include <fstream>

#include "platform/files.h"

namespace testsupport {

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  // A missing file and an empty one look the same to the caller.
  return platform::ReadBinaryFile(path).value_or(std::vector<uint8_t>());
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing first pushes buffered bytes out, so a late write error counts too. A failed open also
  // gives false.
  return bool(out.flush());
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace testsupport
