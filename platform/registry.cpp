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
#include <cstdio>
#include <cstdint>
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
  fs::path hive;        // opened keys only: the hive directory the key was reached from
};

namespace {

RegistryKey g_machine{true, RegistryRoot::Machine, {}, KEY_ALL_ACCESS, {}};
RegistryKey g_user{true, RegistryRoot::User, {}, KEY_ALL_ACCESS, {}};
RegistryKey g_classes{true, RegistryRoot::Classes, {}, KEY_ALL_ACCESS, {}};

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
  fs::path hive;  // the trusted directory the descriptor walk starts from
  fs::path base;
  std::vector<std::string> prefix;
  uint32_t access = 0;
  bool predefined = false;
};

bool Lookup(HKEY key, KeyRef* ref) {
  if (key == &g_machine || key == &g_user || key == &g_classes) {
    ref->base = ref->hive = HiveDirectory(key->root);
    if (key->root == RegistryRoot::Classes) ref->prefix = {"Software", "Classes"};
    ref->access = KEY_ALL_ACCESS;
    ref->predefined = true;
    return true;
  }
  std::lock_guard<std::mutex> lock(HandlesMutex());
  if (!key || !Handles().count(key)) return false;
  ref->base = key->directory;
  ref->hive = key->hive;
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

// ---- Descriptor walk -------------------------------------------------------
//
// Every directory below a hive's own directory is opened with openat() and
// O_NOFOLLOW from its parent's descriptor, and every store file with
// O_NOFOLLOW too, so a symbolic link planted in a key tree is never followed:
// a linked subkey is not listed, and a linked store file makes the key's
// operations fail with ERROR_BADDB. Each link met is reported on standard
// error. The hive's directory itself is trusted (it is the configured place).

void ReportLink(const fs::path& where) {
  std::fprintf(stderr, "registry: %s is a symbolic link; the store does not follow it\n", where.c_str());
}

// An open descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor now; the result of close().
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens directory `name` of `parent` without following a link; a link is
// reported and gives ELOOP.
Fd OpenSubdirectory(int parent, const std::string& name, const fs::path& where) {
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok() && (errno == ELOOP || errno == ENOTDIR)) {
    const int why = errno;
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      ReportLink(where / name);
      errno = ELOOP;
    } else {
      errno = why;
    }
  }
  return fd;
}

// Opens `dir`, a directory at or below `hive`, component by component from
// the hive's directory.
Fd OpenKeyDirectory(const fs::path& hive, const fs::path& dir) {
  Fd fd(::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return fd;
  const fs::path rel = dir.lexically_relative(hive);
  if (rel.empty()) {
    errno = ENOENT;
    return Fd();
  }
  fs::path where = hive;
  for (const fs::path& part : rel) {
    const std::string name = part.string();
    if (name == ".") continue;
    if (name == "..") {
      errno = ENOENT;
      return Fd();
    }
    fd = OpenSubdirectory(fd.get(), name, where);
    if (!fd.ok()) return fd;
    where /= part;
  }
  return fd;
}

bool IsKeyDirectory(const fs::path& hive, const fs::path& dir) { return OpenKeyDirectory(hive, dir).ok(); }

// Opens store file `name` of a key directory without following a link and
// without waiting on a FIFO; anything but a regular file gives ELOOP (a link,
// reported) or EINVAL.
Fd OpenStoreFile(int dirFd, const char* name, int flags, const fs::path& where) {
  Fd fd(::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.ok()) {
    if (errno == ELOOP) ReportLink(where / name);
    return fd;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return Fd();
  }
  return fd;
}

long StoreFileError(int e) { return e == ELOOP || e == EINVAL ? ERROR_BADDB : ErrnoToError(e); }

// Names of the subkey directories of `dirFd` (entries not starting with '.');
// links are reported and left out.
std::vector<std::string> SubkeyEntries(int dirFd, const fs::path& where) {
  std::vector<std::string> out;
  const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) ReportLink(where / e->d_name);
    if (S_ISDIR(st.st_mode)) out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

bool IsSubdirectory(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The directory entry of subkey `name` of `dirFd`, matched case-insensitively.
std::optional<std::string> FindSubkey(int dirFd, const fs::path& where, const std::string& name) {
  std::string encoded = EncodeRegistryKeyName(name);
  if (IsSubdirectory(dirFd, encoded)) return encoded;
  for (std::string& entry : SubkeyEntries(dirFd, where))
    if (RegistryNamesEqual(DecodeRegistryKeyName(entry), name)) return entry;
  return std::nullopt;
}

// Walks `parts` below `ref`. Returns how many names were found; *dir is the
// directory of the deepest key found.
size_t Walk(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir) {
  *dir = ref.base;
  std::vector<std::string> all = ref.prefix;
  all.insert(all.end(), parts.begin(), parts.end());
  Fd fd = ref.base == ref.hive ? Fd(::open(ref.hive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                               : OpenKeyDirectory(ref.hive, ref.base);
  if (!fd.ok()) return 0;
  size_t found = 0;
  for (const std::string& name : all) {
    std::optional<std::string> entry = FindSubkey(fd.get(), *dir, name);
    if (!entry) break;
    Fd next = OpenSubdirectory(fd.get(), *entry, *dir);
    if (!next.ok()) break;
    fd = std::move(next);
    *dir /= *entry;
    ++found;
  }
  return found;
}

bool IsKeyOf(const KeyRef& ref, const fs::path& dir) {
  if (dir == ref.hive) {
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return IsKeyDirectory(ref.hive, dir);
}

long Resolve(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir) {
  size_t found = Walk(ref, parts, dir);
  if (found == ref.prefix.size() + parts.size() && IsKeyOf(ref, *dir)) return ERROR_SUCCESS;
  if (!ref.predefined && !IsKeyOf(ref, ref.base)) return ERROR_KEY_DELETED;
  return ERROR_FILE_NOT_FOUND;
}

// The open directory of a resolved key, reached by the descriptor walk.
struct KeyDir {
  Fd fd;
  fs::path path;
  long error = ERROR_SUCCESS;
};

KeyDir OpenKeyDir(const fs::path& hive, const fs::path& dir) {
  KeyDir k;
  k.path = dir;
  k.fd = dir == hive ? Fd(::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : OpenKeyDirectory(hive, dir);
  if (!k.fd.ok()) k.error = errno == ELOOP ? ERROR_BADDB : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_KEY_DELETED;
  return k;
}

// Holds flock() on a key's ".lock" file for its lifetime.
class KeyLock {
 public:
  KeyLock(const KeyDir& dir, int operation) {
    fd_ = OpenStoreFile(dir.fd.get(), kRegistryLockFile, O_RDONLY | O_CREAT, dir.path);
    if (!fd_.ok()) {
      error_ = StoreFileError(errno);
      return;
    }
    while (::flock(fd_.get(), operation) != 0) {
      if (errno != EINTR) {
        error_ = ERROR_WRITE_FAULT;
        return;
      }
    }
  }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  long error() const { return error_; }

 private:
  Fd fd_;
  long error_ = ERROR_SUCCESS;
};

// Creates whatever is missing of `parts` below `ref`.
long CreatePath(const KeyRef& ref, const std::vector<std::string>& parts, fs::path* dir, bool* created) {
  *created = false;
  if (ref.predefined) {
    std::error_code ec;
    fs::create_directories(ref.base, ec);
    if (ec) return ErrnoToError(ec.value()) == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
  }
  KeyDir at = OpenKeyDir(ref.hive, ref.base);
  if (at.error) return at.error;
  std::vector<std::string> all = ref.prefix;
  all.insert(all.end(), parts.begin(), parts.end());
  for (const std::string& name : all) {
    std::optional<std::string> entry = FindSubkey(at.fd.get(), at.path, name);
    if (!entry) {
      // Creation is serialised on the parent so that two processes creating
      // the same name in different case end up with one key.
      KeyLock lock(at, LOCK_EX);
      if (lock.error()) return lock.error();
      entry = FindSubkey(at.fd.get(), at.path, name);
      if (!entry) {
        entry = EncodeRegistryKeyName(name);
        if (::mkdirat(at.fd.get(), entry->c_str(), 0777) != 0 && errno != EEXIST) return ErrnoToError(errno);
        *created = true;
      }
    }
    Fd next = OpenSubdirectory(at.fd.get(), *entry, at.path);
    if (!next.ok()) return errno == ELOOP ? ERROR_BADDB : ErrnoToError(errno);
    at.fd = std::move(next);
    at.path /= *entry;
  }
  *dir = at.path;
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
long ReadValues(const KeyDir& dir, std::vector<RegistryValue>* values) {
  values->clear();
  Fd fd = OpenStoreFile(dir.fd.get(), kRegistryValuesFile, O_RDONLY, dir.path);
  if (!fd.ok()) return errno == ENOENT ? ERROR_SUCCESS : StoreFileError(errno);
  std::string text;
  if (long rc = ReadAll(fd.get(), &text)) return rc;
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
long CopyAccess(const KeyDir& dir, int fd) {
  Fd from = OpenStoreFile(dir.fd.get(), kRegistryValuesFile, O_RDONLY, dir.path);
  if (!from.ok()) return errno == ENOENT ? ERROR_SUCCESS : StoreFileError(errno);  // nothing to keep
  struct stat st;
  if (::fstat(from.get(), &st) != 0) return ERROR_WRITE_FAULT;
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Only a privileged writer can give the file away; keeping the group is
    // possible for a member of it.
    if (::fchown(fd, uid_t(-1), st.st_gid) != 0) { /* the writer's own group stays */ }
  }
  acl_t acl = acl_get_fd(from.get());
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
long WriteValues(const KeyDir& dir, const std::vector<RegistryValue>& values) {
  const char* temp = ".values.new";
  const int at = dir.fd.get();
  std::string text = FormatRegistryValues(values);
  // A leftover from a writer that died holding the lock.
  if (::unlinkat(at, temp, 0) != 0 && errno != ENOENT) return ErrnoToError(errno);
  Fd fd(::openat(at, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.ok()) return ErrnoToError(errno);
  long rc = CopyAccess(dir, fd.get());
  size_t half = text.size() / 2;
  if (!rc && !WriteFully(fd.get(), text.data(), half)) rc = ERROR_WRITE_FAULT;
  if (!rc) RunHook(0);
  if (!rc && !WriteFully(fd.get(), text.data() + half, text.size() - half)) rc = ERROR_WRITE_FAULT;
  if (fd.Close() != 0 && !rc) rc = ERROR_WRITE_FAULT;
  if (!rc) RunHook(1);
  if (!rc && ::renameat(at, temp, at, kRegistryValuesFile) != 0) rc = ErrnoToError(errno);
  if (rc) ::unlinkat(at, temp, 0);
  return rc;
}

// Read-modify-write of a key's values under its lock. `change` returns an
// error, or sets *changed when the file must be rewritten.
template <typename Change>
long ModifyValues(const KeyDir& dir, Change change) {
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
long CheckDirectoryAccess(const KeyDir& dir, uint32_t rights) {
  int mode = 0;
  if (rights & kReadRights) mode |= R_OK | X_OK;
  if (rights & kWriteRights) mode |= W_OK | X_OK;
  if (mode && ::faccessat(dir.fd.get(), ".", mode, AT_EACCESS) != 0)
    return errno == EACCES || errno == EROFS || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

long Grant(const KeyDir& dir, uint32_t samDesired, uint32_t* granted) {
  if (dir.error) return dir.error;
  if (samDesired & MAXIMUM_ALLOWED) {
    *granted = KEY_READ;
    if (CheckDirectoryAccess(dir, KEY_READ)) return ERROR_ACCESS_DENIED;
    if (!CheckDirectoryAccess(dir, KEY_WRITE)) *granted |= KEY_WRITE;
    return ERROR_SUCCESS;
  }
  *granted = samDesired;
  return CheckDirectoryAccess(dir, samDesired);
}

HKEY NewHandle(fs::path dir, uint32_t access, fs::path hive) {
  // Owned until it is in the handle set, so that a failed insert leaks nothing.
  std::unique_ptr<RegistryKey> key(
      new RegistryKey{false, RegistryRoot::Machine, std::move(dir), access, std::move(hive)});
  std::lock_guard<std::mutex> lock(HandlesMutex());
  Handles().insert(key.get());
  return key.release();
}

// Removes entry `name` of `dirFd` with everything below it, never following
// a link (a link is removed itself).
void RemoveTreeAt(int dirFd, const std::string& name) {
  if (::unlinkat(dirFd, name.c_str(), 0) == 0) return;
  Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.ok()) {
    std::vector<std::string> entries;
    const int copy = ::openat(sub.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
      ::closedir(d);
    } else if (copy >= 0) {
      ::close(copy);
    }
    for (const std::string& e : entries) RemoveTreeAt(sub.get(), e);
  }
  ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

// The open directory of the key a value operation works on; roots are
// created on demand for writes.
long ValueDirectory(const KeyRef& ref, bool forWrite, KeyDir* out) {
  fs::path dir = ref.base;
  if (ref.predefined) {
    bool created = false;
    if (long rc = forWrite ? CreatePath(ref, {}, &dir, &created) : Resolve(ref, {}, &dir)) return rc;
  }
  *out = OpenKeyDir(ref.hive, dir);
  return out->error;
}

// A value's data may be at most this long; a larger one is refused.
long CheckValueSize(uint32_t dataSize) {
  return dataSize > kMaxRegistryValueSize ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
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
  if (long rc = Grant(OpenKeyDir(ref.hive, dir), samDesired, &granted)) return rc;
  *result = NewHandle(std::move(dir), granted, ref.hive);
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
  if (long rc = Grant(OpenKeyDir(ref.hive, dir), samDesired, &granted)) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(dir), granted, ref.hive);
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
  KeyDir dir;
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
  if (long rc = CheckValueSize(dataSize)) return rc;
  KeyDir dir;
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

long RegSetValues(HKEY key, const std::vector<RegistryValue>& changes) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  for (const RegistryValue& v : changes)
    if (long rc = CheckValueSize(uint32_t(std::min<size_t>(v.data.size(), UINT32_MAX)))) return rc;
  KeyDir dir;
  if (long rc = ValueDirectory(ref, true, &dir)) return rc;
  return ModifyValues(dir, [&](std::vector<RegistryValue>& values, bool* changed) {
    for (const RegistryValue& v : changes) {
      auto it = FindValue(values, v.name);
      if (it == values.end()) it = values.insert(values.end(), RegistryValue{v.name, 0, {}});
      it->type = v.type;
      it->data = v.data;
    }
    *changed = !changes.empty();
    return ERROR_SUCCESS;
  });
}

const char* RegistryErrorText(long code) {
  switch (code) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "the key or value does not exist";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid key handle";
    case ERROR_WRITE_FAULT: return "the store could not be written";
    case ERROR_INVALID_PARAMETER: return "invalid parameter (a name or value too long)";
    case ERROR_MORE_DATA: return "the value is larger than the buffer";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_BADDB: return "a store file is damaged, a link or not a regular file";
    case ERROR_KEY_DELETED: return "the key was deleted";
    default: return "registry error";
  }
}

long RegDeleteValue(HKEY key, const char* valueName) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  KeyDir dir;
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
  KeyDir parent = OpenKeyDir(ref.hive, dir.parent_path());
  if (parent.error) return parent.error;
  const std::string entry = dir.filename().string();
  // Renaming the tree out of sight first makes the deletion atomic for
  // readers; the removal of its contents follows.
  static std::atomic<unsigned> counter{0};
  const std::string doomed = ".deleted." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  {
    KeyLock lock(parent, LOCK_EX);
    if (lock.error()) return lock.error();
    if (::renameat(parent.fd.get(), entry.c_str(), parent.fd.get(), doomed.c_str()) != 0) return ErrnoToError(errno);
  }
  RemoveTreeAt(parent.fd.get(), doomed);
  return ERROR_SUCCESS;
}

long RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t*, char* cls,
                  uint32_t* clsSize, FILETIME* lastWriteTime) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  KeyDir dir;
  if (long rc = ValueDirectory(ref, false, &dir)) return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : rc;
  std::vector<std::pair<std::string, std::string>> keys;  // decoded name, entry
  for (std::string& entry : SubkeyEntries(dir.fd.get(), dir.path))
    keys.emplace_back(DecodeRegistryKeyName(entry), entry);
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
    ::fstatat(dir.fd.get(), keys[index].second.c_str(), &st, AT_SYMLINK_NOFOLLOW);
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
  KeyDir dir;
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
