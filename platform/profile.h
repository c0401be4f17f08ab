// Reading ini-style ("private profile") files: [section] headers and
// key=value lines. Section and key names compare case-insensitively (ASCII),
// names and values are trimmed of blanks, and lines starting with ';' are
// comments. A line starting with '[' is a section header, its name running
// to the first ']'. The first section of a name and the first key of a name
// in it count.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A line of a section: "key=value", or a bare "key" (hasValue false).
struct IniEntry {
  std::string key;
  std::string value;
  bool hasValue = true;
};

// A [section] with its lines in file order.
struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
  // The value of the first key=value line of the key; null when there is none.
  const std::string* Get(const std::string& key) const;
};

// An ini text: its sections in file order (lines before the first header
// belong to none and are dropped).
struct IniText {
  std::vector<IniSection> sections;
  // The first section of the name; null when there is none.
  const IniSection* Find(const std::string& name) const;
};

IniText ParseIni(const std::string& text);

// The profile calls below: a bare key reads as empty, and a value in
// matching quotes loses them.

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
