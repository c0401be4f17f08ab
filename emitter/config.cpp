/*
 * Keeps named text values in a map and fills it from key=value files. ReadFile loads the bytes,
 * ReadText cleans up line ends and checks each line, and Set stores the trimmed pair. Set also
 * derives the high-priority types from one key, so the map and that set change together. Numbers
 * stay text until GetInt parses them.
 */
#include "emitter/config.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace telvane {
namespace {

// Keys a configuration file may set at start-up.
const char* const kRestrictedKeys[] = {"ServerAddress", "ServerTarget", "LogDirectory",
                                       "LogFilename",   "LogLevel",     "ServerTimeout"};

// Counted without the line end; a line of 1000 characters makes the read fail, even when it is a
// comment.
constexpr size_t kMaxLineLength = 999;

bool IsRestrictedKey(const std::string& key) {
  for (const char* allowed : kRestrictedKeys)
    if (key == allowed) return true;
  return false;
}

bool HasLetterOrDigit(const std::string& text) {
  for (unsigned char c : text)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

}  // namespace

bool IsConfigSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text) {
  // The end > begin test stops the second loop on text that is all white space, which gives an
  // empty string.
  size_t begin = 0, end = text.size();
  while (begin < end && IsConfigSpace(text[begin])) ++begin;
  while (end > begin && IsConfigSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

int32_t ParseInt(const char* text) {
  if (text == nullptr) return 0;
  while (IsConfigSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping at 2147483648, one above the largest int32_t, keeps the next multiplication within
    // 64 bits and still lets "-2147483648" through exactly. A positive value is lowered to
    // 2147483647 below.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

void ConfigStore::Set(const std::string& key, const char* value) {
  const std::string text = value ? value : "";
  values_[key] = text;
  if (key != "HighPriorityMessages") return;
  // The set is rebuilt from nothing, so types from an earlier value do not linger. "a, b,,c" gives
  // a, b and c: pieces are trimmed and empty ones skipped.
  high_priority_.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = Trim(text.substr(start, comma - start));
    if (!piece.empty()) high_priority_.insert(piece);
    start = comma + 1;
  }
}

void ConfigStore::SetInt(const std::string& key, int32_t value) {
  Set(key, std::to_string(value).c_str());
}

std::optional<std::string> ConfigStore::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

int32_t ConfigStore::GetInt(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? 0 : ParseInt(it->second.c_str());
}

bool ConfigStore::IsHighPriorityType(const std::string& type) const {
  return high_priority_.count(type) != 0;
}

void ConfigStore::Reset() {
  values_.clear();
  high_priority_.clear();
}

bool ConfigStore::ReadFile(const std::string& path, bool restricted) {
  // Opened as binary because ReadText does the line-end conversion itself.
  std::ifstream file(path, std::ios::binary);
  if (!file) return true;
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  return ReadText(std::move(data), restricted);
}

bool ConfigStore::ReadText(std::string data, bool restricted) {
  // Text mode: the file ends at Ctrl-Z and CR LF reads as LF.
  if (size_t eof = data.find('\x1a'); eof != std::string::npos) data.resize(eof);
  std::string text;
  text.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i)
    if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) text += data[i];

  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kMaxLineLength) return false;
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits the line, so "A=b=c" stores "b=c" under A. A line of blanks alone
    // is not empty and fails here.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = Trim(line.substr(0, equals));
    if (!HasLetterOrDigit(key)) return false;
    // Keys outside the start-up list are skipped without failing, but only after the format
    // checks, so a malformed line still ends a restricted read.
    if (restricted && !IsRestrictedKey(key)) continue;
    Set(key, Trim(line.substr(equals + 1)).c_str());
  }
  return true;
}

ConfigStore& Config() {
  // Built on first use, so it is ready even for code that runs while the library is loading.
  static ConfigStore store;
  return store;
}

}  // namespace telvane
