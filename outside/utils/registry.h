// Registry entries over the platform's registry store, and the two paths
// that come from the product key: the install folder and image files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "outside/utils/utils_api.h"
#include "platform/registry.h"

// The product's registry key (one build setting for every deliverable).
UTILS_API const char* GetProductKey();

// An open registry key. Keys are opened with every right the store grants
// the caller, so a key that cannot be written still reads.
class UTILS_API RegEntry {
 public:
  RegEntry() = default;
  RegEntry(platform::HKEY root, const char* path);
  RegEntry(const RegEntry& other);
  RegEntry& operator=(const RegEntry& other);
  virtual ~RegEntry();

  // (Re)opens root\path; false when the key does not exist.
  bool Open(platform::HKEY root, const char* path);
  void Close();
  bool DoesKeyExist() const { return m_key != nullptr; }
  platform::HKEY GetKey() const { return m_key; }

  // Reads a value into buffer (size bytes). Returns the number of bytes
  // read, or 0 when the key or value is missing or the buffer is too small.
  // A string value read back always ends with a NUL inside the buffer.
  unsigned long GetValue(const char* name, unsigned char* buffer, unsigned long size) const;
  bool SetValue(const char* name, const unsigned char* data, unsigned long size, unsigned long type);
  bool DeleteValue(const char* name);

 protected:
  bool OpenOrCreate(platform::HKEY root, const char* path, bool create);

  platform::HKEY m_root = nullptr;
  std::string m_path;
  platform::HKEY m_key = nullptr;
};

// A registry entry whose key is created (with any missing parents) when it
// does not exist.
class UTILS_API CreateRegEntry : public RegEntry {
 public:
  CreateRegEntry(platform::HKEY root, const char* path);
};

// A registry key reached from the product key or from an explicit base key:
//   CRegistry(root) and CRegistry(root, nullptr): the product key itself;
//   CRegistry(root, sub): sub below the product key;
//   CRegistry(root, base, sub): sub below base (base alone when sub is null).
// The key need not exist: OpenKey creates the keys it descends into, and the
// Set operations create the current key when it is missing.
class UTILS_API CRegistry {
 public:
  explicit CRegistry(platform::HKEY root, const char* sub = nullptr);
  CRegistry(platform::HKEY root, const char* base, const char* sub);
  ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Descends into sub (a name or a path with '\'), creating it when missing.
  // False when it neither exists nor can be created.
  bool OpenKey(const char* sub);
  // Whether the current key exists; with a name, whether that subkey of it does.
  bool KeyExists(const char* sub = nullptr) const;
  // The names of the current key's subkeys, in the store's order.
  bool EnumKeys(std::vector<std::string>& names) const;
  // A string value; false when missing or not a string.
  bool GetString(const char* name, std::string& value) const;
  bool SetString(const char* name, const char* value);
  // A 32-bit number (REG_DWORD).
  bool SetLong(const char* name, long value);
  const std::string& GetPath() const { return m_path; }

 private:
  void Reopen(bool create);

  platform::HKEY m_root;
  std::string m_path;
  platform::HKEY m_key = nullptr;
};

// The product key's InstallDir under HKEY_LOCAL_MACHINE into buffer (size
// bytes, cut to fit), without a trailing separator; "" when it is unset.
// Returns buffer.
UTILS_API char* GetInstallDir(char* buffer, size_t size = 260);
UTILS_API std::string GetInstallDir();

// The full path of image id: install folder + "/Data/Images/" + the text of
// string id from the resource chain ("" when the id is missing), with the
// text's '\' separators turned into '/'. When the path (or the folder, for a
// missing id) exists on disk in other letter cases, that spelling is
// returned. The buffer (size bytes) is cut to fit. Returns buffer.
UTILS_API char* GetImagePath(char* buffer, unsigned id, size_t size = 260);
UTILS_API std::string GetImagePath(unsigned id);
