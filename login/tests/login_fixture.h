// The fixture that the login tests share: test certificates made once per
// suite, a registry store in a temporary folder for each test, and the login
// settings key written into it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "login/settings.h"
#include "login/tests/tls_server.h"
#include "platform/registry.h"
#include "testsupport/temp_dir.h"

namespace oskel::testing {

// The certificates are static, so the slow runs of the openssl tool happen once per suite, while
// registry_ is a plain member and gives each test a store of its own. A test starts its server
// first and then calls WriteSettings with that server's port, because the port is known only once
// the server listens.
class LoginFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_folder_ = new testsupport::TempDir("oskel-certs");
    certs_ok_ = MakeTestCertificates(certs_folder_->path(), certs_);
  }
  static void TearDownTestSuite() { delete certs_folder_; }

  // A fatal failure here keeps the test body from running with empty certificate paths.
  void SetUp() override { ASSERT_TRUE(certs_ok_) << "the openssl tool could not make the test certificates"; }

  // Names the test CA as the CA file, so a server certificate signed by it is accepted.
  void WriteSettings(unsigned port, const std::string& server = "localhost", unsigned timeout = 5) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                                       platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              platform::ERROR_SUCCESS);
    SetString(key, "OskelServer", server);
    SetString(key, "OskelCAFile", certs_.ca_pem.string());
    SetDword(key, "OskelPort", port);
    SetDword(key, "OskelTimeout", timeout);
    platform::RegCloseKey(key);
  }
  static void SetString(platform::HKEY key, const char* name, const std::string& value) {
    // The size counts the terminating zero: "localhost" is stored as 10 bytes.
    platform::RegSetValueEx(key, name, 0, platform::REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                            uint32_t(value.size() + 1));
  }
  static void SetDword(platform::HKEY key, const char* name, uint32_t value) {
    platform::RegSetValueEx(key, name, 0, platform::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
  }

  testsupport::ScopedRegistry registry_;
  static inline testsupport::TempDir* certs_folder_ = nullptr;
  static inline TestCertificates certs_;
  static inline bool certs_ok_ = false;
};

}  // namespace oskel::testing
