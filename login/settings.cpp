/*
 * Gathers the login settings from defaults, the caller's values and the registry.
 * ReadLoginSettings sets the starting server and path first and lets ReadString and ReadDword
 * overwrite them, so an absent string or port entry keeps its earlier value. Server and path come
 * from the registry only when from_registry is set; the port, TLS and timeout entries apply either
 * way.
 */
#include "login/settings.h"

#include "platform/registry.h"

namespace oskel {
namespace {

bool ReadString(platform::HKEY key, const char* name, std::string& out) {
  // One byte more than the size offered, and zeroed, so text that fills all 256 still ends in a
  // null.
  char buffer[257] = {};
  uint32_t size = 256;
  uint32_t type = 0;
  if (platform::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_SZ)
    return false;
  out = buffer;
  return true;
}

bool ReadDword(platform::HKEY key, const char* name, uint32_t& out) {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  uint32_t type = 0;
  if (platform::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size) !=
          platform::ERROR_SUCCESS ||
      size != sizeof(value))
    return false;
  out = value;
  return true;
}

}  // namespace

const char* DefaultServerHost() { return OSKEL_DEFAULT_SERVER; }

LoginSettings ReadLoginSettings(bool from_registry, const std::string& given_server,
                                const std::string& given_base_service) {
  LoginSettings settings;
  settings.server = from_registry ? DefaultServerHost() : given_server;
  settings.base_service = from_registry ? kDefaultBaseService : given_base_service;

  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kSettingsKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return settings;

  // Closed also when a read runs out of memory.
  struct KeyCloser {
    platform::HKEY key;
    ~KeyCloser() { platform::RegCloseKey(key); }
  } closer{key};
  if (from_registry) {
    ReadString(key, "OskelServer", settings.server);
    ReadString(key, "OskelBaseService", settings.base_service);
  }
  uint32_t retry = 0;
  // A missing entry and a stored 0 both mean no resend.
  settings.ssl_retry = ReadDword(key, "SSLRetry", retry) && retry != 0;
  // The range is not checked here: HttpsGet refuses 0 and values above 65535.
  ReadDword(key, "OskelPort", settings.port);
  ReadString(key, "OskelCAFile", settings.ca_file);
  ReadDword(key, "OskelTimeout", settings.timeout_seconds);
  // Zero would let the HTTPS client wait for ever.
  if (settings.timeout_seconds == 0) settings.timeout_seconds = kDefaultTimeoutSeconds;
  return settings;
}

}  // namespace oskel
