// Reading ini-style ("private profile") files: [section] headers and
// key=value lines. Section and key names compare case-insensitively (ASCII),
// names and values are trimmed of blanks, a value in matching quotes loses
// them, and lines starting with ';' are comments. The first section of a
// name and the first key of a name in it count.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The value of key in section of an ini text (as read in text mode), or
// nothing when the section or the key is missing.
std::optional<std::string> FindProfileString(const std::string& text, const std::string& section,
                                             const std::string& key);

// The value of key in section of the file, or nothing when the file, the
// section or the key is missing.
std::optional<std::string> ReadProfileString(const std::filesystem::path& file, const std::string& section,
                                             const std::string& key);

// As the original platform's call: copies the value (or `defaultValue`, null
// counting as empty) into buffer, cut to size-1 characters and
// NUL-terminated. Returns the number of characters copied without the NUL.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* file);

}  // namespace platform
