#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/registry_values.h"

namespace fs = std::filesystem;

namespace platform {

const char* ProductKey() { return GREENHOLLOW_PRODUCT_KEY; }

enum class RegistryRoot { Machine, User, Classes };

struct RegistryKey {
  bool predefined;
  RegistryRoot root;    // predefined keys only
  fs::path directory;   // opened keys only
  uint32_t access;
};

namespace {

RegistryKey g_machine{true, RegistryRoot::Machine, {}, KEY_ALL_ACCESS};
RegistryKey g_user{true, RegistryRoot::User, {}, KEY_ALL_ACCESS};
RegistryKey g_classes{true, RegistryRoot::Classes, {}, KEY_ALL_ACCESS};

constexpr size_t kMaxKeyNameLength = 255;
constexpr uint32_t kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

std::atomic<registry_testing::RewriteHook> g_rewriteHook{nullptr};

// Open handles, so that a closed or made-up handle is refused rather than used.
std::mutex& HandlesMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_set<RegistryKey*>& Handles() {
  static auto* s = new std::unordered_set<RegistryKey*>;
  return *s;
}

fs::path HiveDirectory(RegistryRoot root) {
  const char* override = std::getenv("GREENHOLLOW_REGISTRY");
  bool machine = root != RegistryRoot::User;
  if (override && *override) return fs::path(override) / (machine ? "HKLM" : "HKCU");
  if (machine) return "/var/lib/greenhollow/registry/HKLM";
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(geteuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    config = fs::path(home) / ".config";
  }
  return config / "greenhollow" / "registry" / "HKCU";
}

// What a handle stands for at the moment of a call: a base directory (which
// may not exist yet for a root) and key names still to walk below it.
struct KeyRef {
  fs::path base;
  std::vector<std::string> prefix;
  uint32_t access = 0;
  bool predefined = false;
};

bool Lookup(HKEY key, KeyRef* ref) {
  if (key == &g_machine || key == &g_user || key == &g_classes) {
    ref->base = HiveDirectory(key->root);
    if (key->root == RegistryRoot::Classes) ref->prefix = {"Software", "Classes"};
    ref->access = KEY_ALL_ACCESS;
    ref->predefined = true;
    return true;
  }
  std::lock_guard<std::mutex> lock(HandlesMutex());
  if (!key || !Handles().count(key)) return false;
  ref->base = key->directory;
  ref->access = key->access;
  return true;
}

long SplitKeyPath(const char* subKey, std::vector<std::string>* parts) {
  if (!subKey) return ERROR_SUCCESS;
  std::string_view rest(subKey);
  while (!rest.empty()) {
    size_t sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    if (!part.empty()) {
      if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
      parts->emplace_back(part);
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return ERROR_SUCCESS;
}

long ErrnoToError(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_KEY_DELETED;
    default:
      return ERROR_WRITE_FAULT;
  }
}

bool IsDirectory(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names of the subkey directories of `dir` (entries not starting with '.').
std::vector<std::string> SubkeyEntries(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) isDir = IsDirectory(dir / e->d_name);
    if (isDir) out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// The directory entry of subkey `name` of `dir`, matched case-insensitively.
std::optional<std::string> FindSubkey(const fs::path& dir, const std::string& name) {
  std::string encoded = EncodeRegistryKeyName(name);
  if (IsDirectory(dir / encoded)) return encoded;
  for (std::string& entry : SubkeyEntries(dir))
    if (RegistryNamesEqual(DecodeRegistryKeyName(entry), name)) return entry;
  return std::nullopt;
}

// Walks `parts` below `ref`. Returns how many names were found; *dir is the
// directory of the deepest key found.
size_t Walk(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir) {
  *dir = ref.base;
  std::vector<std::string> all = ref.prefix;
  all.insert(all.end(), parts.begin(), parts.end());
  if (!IsDirectory(*dir)) return 0;
  size_t found = 0;
  for (const std::string& name : all) {
    std::optional<std::string> entry = FindSubkey(*dir, name);
    if (!entry) break;
    *dir /= *entry;
    ++found;
  }
  return found;
}

long Resolve(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir) {
  size_t found = Walk(ref, parts, dir);
  if (found == ref.prefix.size() + parts.size() && IsDirectory(*dir)) return ERROR_SUCCESS;
  if (!ref.predefined && !IsDirectory(ref.base)) return ERROR_KEY_DELETED;
  return ERROR_FILE_NOT_FOUND;
}

// Holds flock() on a key's ".lock" file for its lifetime.
class KeyLock {
 public:
  KeyLock(const fs::path& dir, int operation) {
    fd_ = ::open((dir / kRegistryLockFile).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = ErrnoToError(errno);
      return;
    }
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        error_ = ERROR_WRITE_FAULT;
        return;
      }
    }
  }
  ~KeyLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  long error() const { return error_; }

 private:
  int fd_ = -1;
  long error_ = ERROR_SUCCESS;
};

// Creates whatever is missing of `parts` below `ref`.
long CreatePath(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir, bool* created) {
  *created = false;
  if (ref.predefined) {
    std::error_code ec;
    fs::create_directories(ref.base, ec);
    if (ec) return ErrnoToError(ec.value()) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
  } else if (!IsDirectory(ref.base)) {
    return ERROR_KEY_DELETED;
  }
  std::vector<std::string> all = ref.prefix;
  all.insert(all.end(), parts.begin(), parts.end());
  *dir = ref.base;
  for (const std::string& name : all) {
    std::optional<std::string> entry = FindSubkey(*dir, name);
    if (!entry) {
      // Creation is serialised on the parent so that two processes creating
      // the same name in different case end up with one key.
      KeyLock lock(*dir, LOCK_EX);
      if (lock.error()) return lock.error();
      entry = FindSubkey(*dir, name);
      if (!entry) {
        entry = EncodeRegistryKeyName(name);
        if (::mkdir((*dir / *entry).c_str(), 0777) != 0 && errno != EEXIST) return ErrnoToError(errno);
        *created = true;
      }
    }
    *dir /= *entry;
  }
  return ERROR_SUCCESS;
}

long ReadAll(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR_ACCESS_DENIED;
    }
    if (n == 0) return ERROR_SUCCESS;
    out->append(buf, size_t(n));
  }
}

// Reads the values of the key in `dir`. The file is replaced only by rename,
// so one open and read sees a complete file without any lock.
long ReadValues(const fs::path& dir, std::vector<RegistryValue>* values) {
  values->clear();
  int fd = ::open((dir / kRegistryValuesFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return IsDirectory(dir) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    return errno == ENOTDIR ? ERROR_KEY_DELETED : ERROR_ACCESS_DENIED;
  }
  std::string text;
  long rc = ReadAll(fd, &text);
  ::close(fd);
  if (rc) return rc;
  std::string why;
  if (!ParseRegistryValues(text, values, &why)) return ERROR_BADDB;
  return ERROR_SUCCESS;
}

bool WriteFully(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

void RunHook(int stage) {
  if (registry_testing::RewriteHook hook = g_rewriteHook.load()) hook(stage);
}

// Gives the new file the owner, mode and access list of the file it replaces,
// so that access granted on a values file survives its rewrites.
long CopyAccess(const fs::path& from, int fd) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return ERROR_SUCCESS;  // nothing to keep: the defaults apply
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Only a privileged writer can give the file away; keeping the group is
    // possible for a member of it.
    if (::fchown(fd, uid_t(-1), st.st_gid) != 0) { /* the writer's own group stays */ }
  }
  acl_t acl = acl_get_file(from.c_str(), ACL_TYPE_ACCESS);
  if (!acl) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return ::fchmod(fd, st.st_mode & 07777) == 0 ? 0 : ERROR_WRITE_FAULT;
    return ERROR_WRITE_FAULT;
  }
  int rc = acl_set_fd(fd, acl);
  acl_free(acl);
  if (rc != 0) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

// Replaces the values file of `dir` with `values`: written to a temporary
// file, then renamed over the old one. The caller holds the key's lock.
long WriteValues(const fs::path& dir, const std::vector<RegistryValue>& values) {
  const fs::path target = dir / kRegistryValuesFile;
  const fs::path temp = dir / ".values.new";
  std::string text = FormatRegistryValues(values);
  // A leftover from a writer that died holding the lock.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return ErrnoToError(errno);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoToError(errno);
  long rc = CopyAccess(target, fd);
  size_t half = text.size() / 2;
  if (!rc && !WriteFully(fd, text.data(), half)) rc = ERROR_WRITE_FAULT;
  if (!rc) RunHook(0);
  if (!rc && !WriteFully(fd, text.data() + half, text.size() - half)) rc = ERROR_WRITE_FAULT;
  if (::close(fd) != 0 && !rc) rc = ERROR_WRITE_FAULT;
  if (!rc) RunHook(1);
  if (!rc && ::rename(temp.c_str(), target.c_str()) != 0) rc = ErrnoToError(errno);
  if (rc) ::unlink(temp.c_str());
  return rc;
}

// Read-modify-write of a key's values under its lock. `change` returns an
// error, or sets *changed when the file must be rewritten.
template <typename Change>
long ModifyValues(const fs::path& dir, Change change) {
  KeyLock lock(dir, LOCK_EX);
  if (lock.error()) return lock.error();
  std::vector<RegistryValue> values;
  if (long rc = ReadValues(dir, &values)) return rc;
  bool changed = false;
  if (long rc = change(values, &changed)) return rc;
  return changed ? WriteValues(dir, values) : ERROR_SUCCESS;
}

std::vector<RegistryValue>::iterator FindValue(std::vector<RegistryValue>& values, std::string_view name) {
  return std::find_if(values.begin(), values.end(),
                      [&](const RegistryValue& v) { return RegistryNamesEqual(v.name, name); });
}

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies a value's data out, with the size protocol of the platform: NULL
// data asks for the size, a short buffer gives ERROR_MORE_DATA and the size.
long ReturnData(const RegistryValue& v, uint32_t* type, uint8_t* data, uint32_t* dataSize) {
  std::vector<uint8_t> bytes = v.data;
  if (IsStringType(v.type)) {
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    if (v.type == REG_MULTI_SZ && bytes.size() > 1 && bytes[bytes.size() - 2] != 0) bytes.push_back(0);
  }
  if (type) *type = v.type;
  if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  uint32_t needed = uint32_t(bytes.size());
  if (!data) {
    *dataSize = needed;
    return ERROR_SUCCESS;
  }
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, bytes.data(), needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

// Checks what the file system allows on a key directory for the rights asked.
long CheckDirectoryAccess(const fs::path& dir, uint32_t rights) {
  int mode = 0;
  if (rights & kReadRights) mode |= R_OK | X_OK;
  if (rights & kWriteRights) mode |= W_OK | X_OK;
  if (mode && ::faccessat(AT_FDCWD, dir.c_str(), mode, AT_EACCESS) != 0)
    return errno == EACCES || errno == EROFS || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

long Grant(const fs::path& dir, uint32_t samDesired, uint32_t* granted) {
  if (samDesired & MAXIMUM_ALLOWED) {
    *granted = KEY_READ;
    if (CheckDirectoryAccess(dir, KEY_READ)) return ERROR_ACCESS_DENIED;
    if (!CheckDirectoryAccess(dir, KEY_WRITE)) *granted |= KEY_WRITE;
    return ERROR_SUCCESS;
  }
  *granted = samDesired;
  return CheckDirectoryAccess(dir, samDesired);
}

HKEY NewHandle(fs::path dir, uint32_t access) {
  // Owned until it is in the handle set, so that a failed insert leaks nothing.
  std::unique_ptr<RegistryKey> key(new RegistryKey{false, RegistryRoot::Machine, std::move(dir), access});
  std::lock_guard<std::mutex> lock(HandlesMutex());
  Handles().insert(key.get());
  return key.release();
}

// The directory of the key a value operation works on; roots are created on
// demand for writes.
long ValueDirectory(const KeyRef& ref, bool forWrite, fs::path* dir) {
  if (!ref.predefined) {
    *dir = ref.base;
    return ERROR_SUCCESS;
  }
  if (forWrite) {
    bool created = false;
    return CreatePath(ref, {}, dir, &created);
  }
  long rc = Resolve(ref, {}, dir);
  return rc;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_classes;
const HKEY HKEY_CURRENT_USER = &g_user;
const HKEY HKEY_LOCAL_MACHINE = &g_machine;

long RegOpenKeyEx(HKEY key, const char* subKey, uint32_t, uint32_t samDesired, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (long rc = SplitKeyPath(subKey, &parts)) return rc;
  fs::path dir;
  if (long rc = Resolve(ref, parts, &dir)) return rc;
  uint32_t granted = 0;
  if (long rc = Grant(dir, samDesired, &granted)) return rc;
  *result = NewHandle(std::move(dir), granted);
  return ERROR_SUCCESS;
}

long RegCreateKeyEx(HKEY key, const char* subKey, uint32_t, const char*, uint32_t, uint32_t samDesired, void*,
                    HKEY* result, uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (long rc = SplitKeyPath(subKey, &parts)) return rc;
  fs::path dir;
  bool created = false;
  if (Resolve(ref, parts, &dir) != ERROR_SUCCESS) {
    if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (long rc = CreatePath(ref, parts, &dir, &created)) return rc;
  }
  uint32_t granted = 0;
  if (long rc = Grant(dir, samDesired, &granted)) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(dir), granted);
  return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
  if (key == &g_machine || key == &g_user || key == &g_classes) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(HandlesMutex());
    if (!key || !Handles().erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY key, const char* valueName, uint32_t*, uint32_t* type, uint8_t* data,
                     uint32_t* dataSize) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  fs::path dir;
  if (long rc = ValueDirectory(ref, false, &dir)) return rc;
  std::vector<RegistryValue> values;
  if (long rc = ReadValues(dir, &values)) return rc;
  auto it = FindValue(values, valueName ? valueName : "");
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  return ReturnData(*it, type, data, dataSize);
}

long RegSetValueEx(HKEY key, const char* valueName, uint32_t, uint32_t type, const uint8_t* data,
                   uint32_t dataSize) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  fs::path dir;
  if (long rc = ValueDirectory(ref, true, &dir)) return rc;
  std::string name = valueName ? valueName : "";
  return ModifyValues(dir, [&](std::vector<RegistryValue>& values, bool* changed) {
    auto it = FindValue(values, name);
    if (it == values.end()) it = values.insert(values.end(), RegistryValue{name, 0, {}});
    it->type = type;
    it->data.assign(data, data + dataSize);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

long RegDeleteValue(HKEY key, const char* valueName) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  fs::path dir;
  if (long rc = ValueDirectory(ref, false, &dir)) return rc;
  std::string name = valueName ? valueName : "";
  return ModifyValues(dir, [&](std::vector<RegistryValue>& values, bool* changed) {
    auto it = FindValue(values, name);
    if (it == values.end()) return ERROR_FILE_NOT_FOUND;
    values.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

long RegDeleteKey(HKEY key, const char* subKey) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (long rc = SplitKeyPath(subKey, &parts)) return rc;
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  if (!(ref.access & kWriteRights)) return ERROR_ACCESS_DENIED;
  fs::path dir;
  if (long rc = Resolve(ref, parts, &dir)) return rc;
  fs::path parent = dir.parent_path();
  // Renaming the tree out of sight first makes the deletion atomic for
  // readers; the removal of its contents follows.
  static std::atomic<unsigned> counter{0};
  fs::path doomed = parent / (".deleted." + std::to_string(::getpid()) + "." + std::to_string(counter++));
  {
    KeyLock lock(parent, LOCK_EX);
    if (lock.error()) return lock.error();
    if (::rename(dir.c_str(), doomed.c_str()) != 0) return ErrnoToError(errno);
  }
  std::error_code ec;
  fs::remove_all(doomed, ec);
  return ERROR_SUCCESS;
}

long RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t*, char* cls,
                  uint32_t* clsSize, FILETIME* lastWriteTime) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  fs::path dir;
  if (long rc = ValueDirectory(ref, false, &dir)) return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : rc;
  if (!IsDirectory(dir)) return ERROR_KEY_DELETED;
  std::vector<std::pair<std::string, std::string>> keys;  // decoded name, entry
  for (std::string& entry : SubkeyEntries(dir)) keys.emplace_back(DecodeRegistryKeyName(entry), entry);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return RegistryNameLess(a.first, b.first); });
  if (index >= keys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& found = keys[index].first;
  if (found.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  *nameSize = uint32_t(found.size());
  if (cls && clsSize && *clsSize) cls[0] = 0;
  if (clsSize) *clsSize = 0;
  if (lastWriteTime) {
    struct stat st {};
    ::stat((dir / keys[index].second).c_str(), &st);
    constexpr uint64_t kEpochDifferenceSeconds = 11644473600ull;
    *lastWriteTime = ToFileTime((uint64_t(st.st_mtim.tv_sec) + kEpochDifferenceSeconds) * 10000000ull +
                                uint64_t(st.st_mtim.tv_nsec) / 100);
  }
  return ERROR_SUCCESS;
}

long RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t*, uint32_t* type,
                  uint8_t* data, uint32_t* dataSize) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  fs::path dir;
  if (long rc = ValueDirectory(ref, false, &dir)) return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : rc;
  std::vector<RegistryValue> values;
  if (long rc = ReadValues(dir, &values)) return rc;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue& v = values[index];
  if (v.name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = uint32_t(v.name.size());
  return ReturnData(v, type, data, dataSize);
}

fs::path RegistryRootDirectory(HKEY root) {
  KeyRef ref;
  if (!Lookup(root, &ref)) return {};
  if (ref.prefix.empty()) return ref.base;
  return RegistryKeyDirectory(root, "");
}

fs::path RegistryKeyDirectory(HKEY root, std::string_view subKey) {
  KeyRef ref;
  if (!Lookup(root, &ref)) return {};
  std::string path(subKey);
  std::vector<std::string> parts;
  if (SplitKeyPath(path.c_str(), &parts)) return {};
  std::vector<std::string> all = ref.prefix;
  all.insert(all.end(), parts.begin(), parts.end());
  fs::path dir;
  size_t found = Walk(ref, parts, &dir);
  for (size_t i = found; i < all.size(); ++i) dir /= EncodeRegistryKeyName(all[i]);
  return dir;
}

namespace registry_testing {
void SetRewriteHook(RewriteHook hook) { g_rewriteHook.store(hook); }
}  // namespace registry_testing

}  // namespace platform
