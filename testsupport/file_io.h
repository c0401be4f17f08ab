// Whole-file reads and writes for tests and fixture tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// Makes or truncates the file and writes `bytes`; returns whether all was
// written. A test that goes on to use the file must check the result.
[[nodiscard]] bool WriteFile(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
