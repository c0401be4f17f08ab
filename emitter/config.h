// Process-wide configuration store of named text values and its file reader.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace telvane {

class ConfigStore {
 public:
  // Stores `value` (null counts as empty) under `key`; setting
  // "HighPriorityMessages" rebuilds the high-priority set.
  void Set(const std::string& key, const char* value);
  void SetInt(const std::string& key, int32_t value);
  // The stored text, or nothing when the key was never set.
  std::optional<std::string> Get(const std::string& key) const;
  // The stored text read as a decimal integer; 0 when absent.
  int32_t GetInt(const std::string& key) const;
  bool IsHighPriorityType(const std::string& type) const;

  // Reads key=value lines. A missing file is success. Lines before a bad
  // one stay applied. With `restricted`, only the start-up keys are taken.
  bool ReadFile(const std::string& path, bool restricted);
  // The same for the file's bytes.
  bool ReadText(std::string data, bool restricted);

  void Reset();

 private:
  std::map<std::string, std::string> values_;
  std::set<std::string> high_priority_;
};

ConfigStore& Config();

// Decimal reading: leading white space, one sign, digits up to the first
// other character; no digits gives 0. Saturates at the 32-bit limits.
int32_t ParseInt(const char* text);

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool IsConfigSpace(char c);
std::string Trim(const std::string& text);

}  // namespace telvane
