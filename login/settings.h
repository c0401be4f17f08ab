// Settings of the login client, read from HKEY_LOCAL_MACHINE
// "SOFTWARE\Zellnet\AuthAuth" at the start of each request.
#pragma once
#include <cstdint>
#include <string>

namespace oskel {

// Host used when no server is configured (a build setting).
const char* DefaultServerHost();

inline constexpr const char* kSettingsKey = "SOFTWARE\\Zellnet\\AuthAuth";
inline constexpr const char* kDefaultBaseService = "Oskel";
inline constexpr uint32_t kDefaultPort = 443;
inline constexpr uint32_t kDefaultTimeoutSeconds = 30;

struct LoginSettings {
  std::string server;
  std::string base_service;
  bool ssl_retry = false;
  // Beyond the service's own values: the port, a CA bundle to trust instead
  // of the system's, and the connect and transfer time-out.
  uint32_t port = kDefaultPort;
  std::string ca_file;
  uint32_t timeout_seconds = kDefaultTimeoutSeconds;
};

// Reads the settings. With `from_registry` false the server and base service
// are the caller's (`given_*`), also when the key is missing; otherwise they
// come from "OskelServer" and "OskelBaseService" with the defaults.
LoginSettings ReadLoginSettings(bool from_registry, const std::string& given_server,
                                const std::string& given_base_service);

}  // namespace oskel
