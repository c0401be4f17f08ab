/*
 * Reads and writes registry values through two key wrappers, and builds the install folder and
 * image paths from what is stored there. Both wrappers open keys through one helper, remember root
 * and path, and own the handle they close. RegEntry works on raw bytes and creates a key only
 * through CreateRegEntry, while CRegistry handles strings and numbers and creates a missing key
 * when first written. Image paths join the install folder with a resource string and are then
 * matched to the spelling on disk.
 */
#include "outside/utils/registry.h"

#include <cstring>

#include "platform/files.h"
#include "platform/resources.h"

using namespace platform;

namespace {

// An empty part adds no separator, so "A" with a null or empty b stays "A".
std::string JoinKey(const std::string& a, const char* b) {
  if (!b || !*b) return a;
  if (a.empty()) return b;
  return a + "\\" + b;
}

// Returns null on failure; otherwise the caller owns the handle and must close it.
HKEY OpenKeyHandle(HKEY root, const std::string& path, bool create) {
  HKEY key = nullptr;
  // Opening is tried first, so an existing key is used as it is even when create is set.
  if (RegOpenKeyEx(root, path.c_str(), 0, MAXIMUM_ALLOWED, &key) == ERROR_SUCCESS) return key;
  if (create &&
      RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, &key,
                     nullptr) == ERROR_SUCCESS)
    return key;
  return nullptr;
}

// Cuts text that is too long but always ends it: size 4 keeps three characters and the NUL.
void CopyCut(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

const char* GetProductKey() { return platform::ProductKey(); }

// ---- RegEntry --------------------------------------------------------------

RegEntry::RegEntry(HKEY root, const char* path) { Open(root, path); }

RegEntry::RegEntry(const RegEntry& other) { *this = other; }

// Copies root and path even when the other entry is closed.
RegEntry& RegEntry::operator=(const RegEntry& other) {
  if (this == &other) return *this;
  Close();
  m_root = other.m_root;
  m_path = other.m_path;
  // Opens a second handle by path instead of sharing one, as each object closes its own. If the
  // key has gone meanwhile, the copy is closed.
  if (other.m_key) OpenOrCreate(m_root, m_path.c_str(), false);
  return *this;
}

RegEntry::~RegEntry() { Close(); }

// Drops the old handle first, so a failed open leaves the entry closed but with the new root and
// path.
bool RegEntry::OpenOrCreate(HKEY root, const char* path, bool create) {
  Close();
  m_root = root;
  m_path = path ? path : "";
  m_key = OpenKeyHandle(root, m_path, create);
  return m_key != nullptr;
}

bool RegEntry::Open(HKEY root, const char* path) { return OpenOrCreate(root, path, false); }

void RegEntry::Close() {
  if (m_key) RegCloseKey(m_key);
  // Cleared so that a second Close, or the destructor after it, does not close the handle again.
  m_key = nullptr;
}

// Returns the byte count, including a string's NUL. 0 stands for failure and also for a value with
// no data.
unsigned long RegEntry::GetValue(const char* name, unsigned char* buffer, unsigned long size) const {
  if (!m_key || !buffer || size == 0) return 0;
  uint32_t type = 0;
  uint32_t got = uint32_t(std::min<unsigned long>(size, 0xFFFFFFFFul));
  if (RegQueryValueEx(m_key, name, nullptr, &type, buffer, &got) != ERROR_SUCCESS) return 0;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // The store ends strings with a NUL; make sure it lies inside the buffer.
    if (got == 0 || buffer[got - 1] != '\0') {
      // An unterminated "abcd" fails with a 4-byte buffer, as the NUL has no room; with 5 bytes it
      // returns 5.
      if (got >= size) return 0;
      buffer[got++] = '\0';
    }
  }
  return got;
}

bool RegEntry::SetValue(const char* name, const unsigned char* data, unsigned long size, unsigned long type) {
  // The store takes a 32-bit size, so a larger one is refused before the cast could shorten it.
  if (!m_key || size > 0xFFFFFFFFul) return false;
  return RegSetValueEx(m_key, name, 0, uint32_t(type), data, uint32_t(size)) == ERROR_SUCCESS;
}

bool RegEntry::DeleteValue(const char* name) {
  return m_key && RegDeleteValue(m_key, name) == ERROR_SUCCESS;
}

CreateRegEntry::CreateRegEntry(HKEY root, const char* path) { OpenOrCreate(root, path, true); }

// ---- CRegistry -------------------------------------------------------------

CRegistry::CRegistry(HKEY root, const char* sub) : m_root(root), m_path(JoinKey(GetProductKey(), sub)) {
  Reopen(false);
}

CRegistry::CRegistry(HKEY root, const char* base, const char* sub)
    : m_root(root), m_path(JoinKey(base ? base : GetProductKey(), sub)) {
  Reopen(false);
}

CRegistry::~CRegistry() {
  if (m_key) RegCloseKey(m_key);
}

void CRegistry::Reopen(bool create) {
  if (m_key) RegCloseKey(m_key);
  m_key = OpenKeyHandle(m_root, m_path, create);
}

// Moves this object down to the subkey, creating it if needed. Calls add up: "A" and then "B"
// leads to A\B below the starting path. An empty name only reports whether a key is open.
bool CRegistry::OpenKey(const char* sub) {
  if (!sub || !*sub) return m_key != nullptr;
  m_path = JoinKey(m_path, sub);
  Reopen(true);
  return m_key != nullptr;
}

// Looks below the open key with a temporary handle, so the object's own position does not move.
bool CRegistry::KeyExists(const char* sub) const {
  if (!m_key) return false;
  if (!sub || !*sub) return true;
  HKEY key = nullptr;
  if (RegOpenKeyEx(m_key, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool CRegistry::EnumKeys(std::vector<std::string>& names) const {
  names.clear();
  if (!m_key) return false;
  for (uint32_t i = 0;; ++i) {
    // Registry key names have at most 255 characters, which leaves room for the NUL.
    char name[256];
    uint32_t len = sizeof name;
    long rc = RegEnumKeyEx(m_key, i, name, &len);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    names.emplace_back(name, len);
  }
}

bool CRegistry::GetString(const char* name, std::string& value) const {
  if (!m_key) return false;
  uint32_t type = 0, size = 0;
  // The first query asks only for type and size; the second fetches the data.
  if (RegQueryValueEx(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The spare zero byte ends a string stored without a NUL and keeps the buffer non-empty for size
  // 0.
  std::vector<uint8_t> data(size + 1, 0);
  if (RegQueryValueEx(m_key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
  // Stops at the first NUL, so the stored terminator does not become part of the value.
  value.assign(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
  return true;
}

bool CRegistry::SetString(const char* name, const char* value) {
  // The key may not have existed at construction; the first write creates it.
  if (!m_key) Reopen(true);
  if (!m_key) return false;
  std::string text = value ? value : "";
  return RegSetValueEx(m_key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                       uint32_t(text.size() + 1)) == ERROR_SUCCESS;
}

bool CRegistry::SetLong(const char* name, long value) {
  if (!m_key) Reopen(true);
  if (!m_key) return false;
  // Keeps the low 32 bits, stored lowest byte first: 258 becomes 02 01 00 00.
  uint32_t v = uint32_t(value);
  uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return RegSetValueEx(m_key, name, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

// ---- Install folder and image paths -----------------------------------------

std::string GetInstallDir() {
  RegEntry product(HKEY_LOCAL_MACHINE, GetProductKey());
  unsigned char buffer[4096];
  unsigned long n = product.GetValue("InstallDir", buffer, sizeof buffer);
  if (n == 0) return "";
  // Trailing separators are dropped because callers add their own; a lone "/" is kept.
  std::string dir(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), n));
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

char* GetInstallDir(char* buffer, size_t size) {
  CopyCut(GetInstallDir(), buffer, size);
  return buffer;
}

std::string GetImagePath(unsigned id) {
  // An unknown id gives an empty text, and so the path of the image folder itself.
  std::string text = platform::FindString(id).value_or("");
  for (char& c : text)
    if (c == '\\') c = '/';
  std::string path = GetInstallDir() + "/Data/Images/" + text;
  if (auto found = platform::ResolveCaseInsensitive(path)) {
    std::string spelled = found->string();
    // Keep the folder form's trailing separator for a missing id.
    if (!path.empty() && path.back() == '/' && (spelled.empty() || spelled.back() != '/')) spelled += '/';
    return spelled;
  }
  // With no match on disk the path is returned as built, so a result does not prove that the file
  // exists.
  return path;
}

char* GetImagePath(char* buffer, unsigned id, size_t size) {
  CopyCut(GetImagePath(id), buffer, size);
  return buffer;
}
