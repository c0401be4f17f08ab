// Small helpers that write fixture files into a test's temporary folder.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/state/convert_request.h"
#include "testsupport/file_io.h"

namespace holtmere::testing {

using testsupport::WriteFile;

inline ConvertRequest Request(const std::filesystem::path& folder, const char* name) {
  ConvertRequest request{};
  std::snprintf(request.name, sizeof request.name, "%s", name);
  std::snprintf(request.folder, sizeof request.folder, "%s", folder.c_str());
  return request;
}

}  // namespace holtmere::testing
