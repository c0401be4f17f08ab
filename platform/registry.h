// The registry: a hierarchical store of keys and values kept on disk.
//
// Each key is a directory; a subkey is a subdirectory named by the subkey's
// name (with '/', '%' and a leading '.' percent-encoded). A key's values live
// in the file ".values" of its directory, in the text syntax of a .reg file,
// in creation order. Every change rewrites that file to a temporary file and
// renames it into place, so readers see either the old or the new file; writers
// in different processes are serialised by flock() on ".lock" in the same
// directory. Names are matched case-insensitively and kept as first written.
//
// Roots: HKEY_LOCAL_MACHINE lives in /var/lib/greenhollow/registry/HKLM,
// HKEY_CURRENT_USER in ${XDG_CONFIG_HOME:-~/.config}/greenhollow/registry/HKCU,
// HKEY_CLASSES_ROOT is HKLM\Software\Classes. When GREENHOLLOW_REGISTRY is set
// (read at each call), both hives live in $GREENHOLLOW_REGISTRY/HKLM and /HKCU.
//
// Write access follows the directories' and files' own permissions, so access
// lists set on a key's directory tree are real access rights.
//
// Below a hive's directory nothing is reached through a symbolic link: key
// directories are walked with openat(O_NOFOLLOW | O_DIRECTORY) and store
// files are opened with O_NOFOLLOW. A linked subkey is not a key (it is not
// listed or opened); a linked or non-regular ".values" or ".lock" makes the
// key's operations fail with ERROR_BADDB. Each link met is reported on
// standard error.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/filetime.h"
#include "platform/registry_values.h"

namespace platform {

using HKEY = struct RegistryKey*;  // opaque handle

// Predefined roots; always valid, closing them does nothing.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// The product's key under HKEY_LOCAL_MACHINE (the build setting
// GREENHOLLOW_PRODUCT_KEY, "Software\Zellsport\Greenhollow 2003" by default).
const char* ProductKey();

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_WRITE_FAULT = 29;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_BADDB = 1009;        // a .values file that cannot be parsed
constexpr long ERROR_KEY_DELETED = 1018;  // the key behind an open handle was deleted

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr uint32_t MAXIMUM_ALLOWED = 0x02000000;

constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key. A NULL or empty subKey opens `key` itself again.
long RegOpenKeyEx(HKEY key, const char* subKey, uint32_t options, uint32_t samDesired, HKEY* result);

// Opens a key, creating it and any missing keys on its path.
long RegCreateKeyEx(HKEY key, const char* subKey, uint32_t reserved, const char* cls, uint32_t options,
                    uint32_t samDesired, void* security, HKEY* result, uint32_t* disposition);

long RegCloseKey(HKEY key);

// A NULL or empty valueName names the key's default value. With data NULL and
// dataSize set, reports the size. A buffer too small gives ERROR_MORE_DATA and
// the size needed. String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) always
// read back NUL-terminated: a stored string without its NUL is given one.
long RegQueryValueEx(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                     uint32_t* dataSize);

// A value's data may hold at most kMaxRegistryValueSize bytes (1 MiB); a
// larger value is refused with ERROR_INVALID_PARAMETER, since every later
// change of its key rewrites the whole values file.
inline constexpr uint32_t kMaxRegistryValueSize = 1u << 20;

long RegSetValueEx(HKEY key, const char* valueName, uint32_t reserved, uint32_t type, const uint8_t* data,
                   uint32_t dataSize);

// Sets several values of one key in one rewrite of its values file, so that
// a reader (or a writer killed midway) sees all of them or none.
long RegSetValues(HKEY key, const std::vector<RegistryValue>& values);

// A short text for a registry result code ("access denied", "the store file
// is damaged or not a regular file", ...).
const char* RegistryErrorText(long code);

long RegDeleteValue(HKEY key, const char* valueName);

// Deletes subKey of `key` with everything below it.
long RegDeleteKey(HKEY key, const char* subKey);

// Subkeys are enumerated in case-insensitive name order. *nameSize is the
// buffer's size in characters including the NUL; on success it becomes the
// name's length without the NUL. Class and last-write time may be NULL.
long RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved = nullptr,
                  char* cls = nullptr, uint32_t* clsSize = nullptr, FILETIME* lastWriteTime = nullptr);

// Values are enumerated in creation order; name as in RegEnumKeyEx, data as in
// RegQueryValueEx.
long RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved, uint32_t* type,
                  uint8_t* data, uint32_t* dataSize);

// The directory of a root (or of any open key), with GREENHOLLOW_REGISTRY
// honoured at the time of the call.
std::filesystem::path RegistryRootDirectory(HKEY root);

// The directory that subKey of `root` lives in, whether or not it exists: the
// existing part of the path is matched case-insensitively, the rest is encoded
// as the store would create it.
std::filesystem::path RegistryKeyDirectory(HKEY root, std::string_view subKey);

// Names of the files that the store keeps in every key directory.
inline constexpr const char* kRegistryValuesFile = ".values";
inline constexpr const char* kRegistryLockFile = ".lock";

namespace registry_testing {
// Called by every rewrite of a .values file: with 0 after half of the new
// contents is written to the temporary file, with 1 once it is complete and
// before it is renamed into place. Lets tests stop a writer at those points.
using RewriteHook = void (*)(int stage);
void SetRewriteHook(RewriteHook hook);
}  // namespace registry_testing

}  // namespace platform
