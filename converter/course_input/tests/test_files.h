// Small helpers that write fixture files into a test's temporary folder.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/state/convert_request.h"

namespace holtmere::testing {

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline ConvertRequest Request(const std::filesystem::path& folder, const char* name) {
  ConvertRequest request{};
  std::snprintf(request.name, sizeof request.name, "%s", name);
  std::snprintf(request.folder, sizeof request.folder, "%s", folder.c_str());
  return request;
}

}  // namespace holtmere::testing
