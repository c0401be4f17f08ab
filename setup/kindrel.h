// Kindrel: opens a folder tree or a registry key tree to the local users
// group, for the installer to call after it has copied the game's files.
#pragma once

#define KINDREL_API __attribute__((visibility("default")))

extern "C" {

// Gives the users group full access to `path` and, when it is a folder, to
// everything below it (names starting with '.' are left alone; symbolic links
// are never followed and other file systems are not entered). Returns 0, or
// the system error when no trustee could be determined.
KINDREL_API int EnableUserSecurityForPath(const char* path);

// The same for the key `subkey` of HKEY_LOCAL_MACHINE and all its subkeys.
// Returns the error of opening the key, or 0.
KINDREL_API int EnableUserSecurityForRegistryKey(const char* subkey);

}
