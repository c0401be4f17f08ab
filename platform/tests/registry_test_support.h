// Shared pieces of the registry tests: a store in a temporary folder and
// small helpers for reading and writing values.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace registry_test {

namespace fs = std::filesystem;

// Points GREENHOLLOW_REGISTRY at a fresh temporary folder for one test.
class TempRegistry : public ::testing::Test {
 protected:
  testsupport::ScopedRegistry registry_;
  fs::path root_ = registry_.path();
};

inline platform::HKEY Create(platform::HKEY parent, const char* path, uint32_t access = platform::KEY_ALL_ACCESS) {
  platform::HKEY key = nullptr;
  EXPECT_EQ(platform::RegCreateKeyEx(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
            platform::ERROR_SUCCESS)
      << path;
  return key;
}

inline long SetString(platform::HKEY key, const char* name, const std::string& text) {
  return platform::RegSetValueEx(key, name, 0, platform::REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                                 uint32_t(text.size() + 1));
}

inline long SetDword(platform::HKEY key, const char* name, uint32_t v) {
  return platform::RegSetValueEx(key, name, 0, platform::REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4);
}

// Reads a value whole; returns the error code.
inline long Get(platform::HKEY key, const char* name, std::vector<uint8_t>* data, uint32_t* type = nullptr) {
  uint32_t size = 0;
  long rc = platform::RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
  if (rc) return rc;
  data->assign(size, 0xCC);
  rc = platform::RegQueryValueEx(key, name, nullptr, type, data->data(), &size);
  data->resize(size);
  return rc;
}

using testsupport::ReadText;

}  // namespace registry_test
