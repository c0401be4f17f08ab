/*
 * Parses ini text into sections and entries and looks values up in them. ReadProfileString loads a
 * file and hands its text to FindProfileString, which parses it afresh on each call, so nothing is
 * cached between lookups. GetPrivateProfileString wraps this for callers with a fixed buffer and
 * falls back to their default when nothing is found.
 */
#include "platform/profile.h"

#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Folds only ASCII letters, by adding 32 ('A' 65 becomes 'a' 97); other bytes must match exactly,
// whatever the locale.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::filesystem::path& file, const std::string& section,
                                             const std::string& key) {
  std::optional<std::string> text = ReadTextFile(file);
  if (!text) return std::nullopt;
  return FindProfileString(*text, section, key);
}

// Skips bare keys, unlike FindProfileString, which stops at the first match of either kind: for
// "k" followed by "k=1" this gives "1", the other an empty string. The pointer refers into this
// section's entries.
const std::string* IniSection::Get(const std::string& key) const {
  for (const IniEntry& e : entries)
    if (e.hasValue && SameName(e.key, key)) return &e.value;
  return nullptr;
}

const IniSection* IniText::Find(const std::string& name) const {
  for (const IniSection& s : sections)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

IniText ParseIni(const std::string& text) {
  IniText ini;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    // For a last line without a newline this is size + 1, which ends the loop.
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[Main] x" close is 5, so 4 characters from index 1 give "Main". Without a ']' the
      // rest of the line is the name.
      ini.sections.push_back({Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    if (ini.sections.empty()) continue;
    // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      ini.sections.back().entries.push_back({line, std::string(), false});
    else
      ini.sections.back().entries.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), true});
  }
  return ini;
}

std::optional<std::string> FindProfileString(const std::string& contents, const std::string& section,
                                             const std::string& key) {
  const IniText ini = ParseIni(contents);
  const IniSection* found = ini.Find(Trim(section));
  if (!found) return std::nullopt;
  const std::string wantedKey = Trim(key);
  for (const IniEntry& e : found->entries) {
    if (!SameName(e.key, wantedKey)) continue;
    if (!e.hasValue) return std::string();
    std::string value = e.value;
    // The length test keeps a lone quote from matching itself as both ends. One pair is removed,
    // and blanks inside it survive because trimming came earlier.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* file) {
  if (!buffer || size == 0) return 0;
  std::optional<std::string> value;
  if (section && key && file) value = ReadProfileString(file, section, key);
  std::string result = value ? *value : std::string(defaultValue ? defaultValue : "");
  // size is at least 1 here, so size - 1 cannot wrap. With size 4, "abcdef" is cut to "abc", the
  // NUL goes to buffer[3] and 3 is returned.
  size_t n = std::min<size_t>(result.size(), size - 1);
  std::memcpy(buffer, result.data(), n);
  buffer[n] = '\0';
  return uint32_t(n);
}

}  // namespace platform
