// The text form of a registry key's values (.reg syntax) and the
// case-insensitive name rules of the registry store.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RegistryValue {
  std::string name;  // "" is the default value
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

// One line per value, in the order given:
//   @="text"                      default value, REG_SZ
//   "Name"="text"                 REG_SZ (stored with its terminating NUL)
//   "Name"=dword:0000002a         REG_DWORD of four bytes
//   "Name"=hex:01,ff              REG_BINARY
//   "Name"=hex(N):..              any other type or shape, N in hex
// Inside quotes, '\' and '"' are escaped with '\', control bytes as \xHH.
std::string FormatRegistryValues(const std::vector<RegistryValue>& values);

// Parses what FormatRegistryValues writes; also accepts blank lines, ';'
// comments, "[...]" section lines and hex lists continued with a trailing '\'.
// A later line for an existing name replaces that value in place. On a syntax
// error returns false and describes it (with its line number) in *error.
bool ParseRegistryValues(std::string_view text, std::vector<RegistryValue>* values, std::string* error);

// Names compare without regard to case (Windows-1252 letters).
bool RegistryNamesEqual(std::string_view a, std::string_view b);
// Case-insensitive order; names equal but for case are ordered by their bytes.
bool RegistryNameLess(std::string_view a, std::string_view b);

// A key name as a directory name: '/', '%' and a leading '.' become %XX.
std::string EncodeRegistryKeyName(std::string_view name);
std::string DecodeRegistryKeyName(std::string_view entry);

}  // namespace platform
