/*
 * Turns two C calls into access-list rewrites for a path or a registry key. Both ask LookUpTrustee
 * who gets access, and nothing is rewritten when that lookup fails.
 */
#include "setup/kindrel.h"

#include <cerrno>

#include "platform/registry.h"
#include "setup/access.h"

namespace {

constexpr const char* kUsersGroup = "users";

// EINVAL replaces an errno of 0, so a failure cannot come back as success.
int LastError() { return errno ? errno : EINVAL; }

}  // namespace

extern "C" int EnableUserSecurityForPath(const char* path) {
  std::optional<kindrel::Trustee> trustee = kindrel::LookUpTrustee(kUsersGroup);
  if (!trustee) return LastError();
  if (path) kindrel::ApplyUsersAccessToPath(path, *trustee);
  return 0;
}

extern "C" int EnableUserSecurityForRegistryKey(const char* subkey) {
  platform::HKEY key = nullptr;
  long rc = platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, subkey, 0, platform::KEY_ALL_ACCESS, &key);
  if (rc != platform::ERROR_SUCCESS) return int(rc);
  std::optional<kindrel::Trustee> trustee = kindrel::LookUpTrustee(kUsersGroup);
  // Read before RegCloseKey, which might change errno.
  int result = trustee ? 0 : LastError();
  if (trustee) kindrel::ApplyUsersAccessToKey(key, *trustee);
  platform::RegCloseKey(key);
  return result;
}
