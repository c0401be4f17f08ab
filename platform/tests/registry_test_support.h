// Shared pieces of the registry tests: a store in a temporary folder and
// small helpers for reading and writing values.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace registry_test {

namespace fs = std::filesystem;

// Points GREENHOLLOW_REGISTRY at a fresh temporary folder for one test.
class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gh-registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("GREENHOLLOW_REGISTRY", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("GREENHOLLOW_REGISTRY");
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it)
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  fs::path root_;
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

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace registry_test
