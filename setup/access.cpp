#include "setup/access.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace kindrel {
namespace {

// An access list owned for the length of a scope.
class Acl {
 public:
  explicit Acl(acl_t acl = nullptr) : acl_(acl) {}
  ~Acl() {
    if (acl_) acl_free(acl_);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  acl_t& get() { return acl_; }
  explicit operator bool() const { return acl_ != nullptr; }

 private:
  acl_t acl_;
};

// An object opened without following a final symbolic link; the descriptor
// only names the object (O_PATH), so no read right on it is needed.
class Object {
 public:
  Object(int dir, const char* name) {
    fd_ = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Object() {
    if (fd_ >= 0) ::close(fd_);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const struct stat& stat() const { return st_; }
  bool IsDirectory() const { return S_ISDIR(st_.st_mode); }
  // Only folders and plain files are rewritten: links, devices, pipes and
  // sockets are left alone.
  bool IsFileOrFolder() const { return S_ISDIR(st_.st_mode) || S_ISREG(st_.st_mode); }
  // The access-list calls take paths; this one reaches exactly the object
  // opened, whatever happens to its name meanwhile.
  std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

bool SetPermissions(acl_entry_t entry, bool read, bool write, bool execute) {
  acl_permset_t perms;
  if (acl_get_permset(entry, &perms) != 0) return false;
  acl_clear_perms(perms);
  if (read) acl_add_perm(perms, ACL_READ);
  if (write) acl_add_perm(perms, ACL_WRITE);
  if (execute) acl_add_perm(perms, ACL_EXECUTE);
  return acl_set_permset(entry, perms) == 0;
}

// Limits every entry that the mask governs to what the mask lets it do, so
// that a wider recalculated mask gives no one but the trustee more rights.
bool ApplyMaskToEntries(acl_t acl) {
  acl_entry_t entry;
  acl_permset_t mask = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK && acl_get_permset(entry, &mask) != 0) return false;
  }
  if (mask == nullptr) return true;  // no mask: the entries are what they grant
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t perms;
    if (acl_get_tag_type(entry, &tag) != 0 || (tag != ACL_USER && tag != ACL_GROUP && tag != ACL_GROUP_OBJ))
      continue;
    if (acl_get_permset(entry, &perms) != 0) return false;
    for (acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE})
      if (acl_get_perm(mask, perm) != 1) acl_delete_perm(perms, perm);
    if (acl_set_permset(entry, perms) != 0) return false;
  }
  return true;
}

// Removes the trustee's entries from `acl` and adds its full-access entry:
// rwx, or rw for a file (plus x when `execute`). For everyone, the "other"
// entry takes those rights. The mask is recalculated; the other entries keep
// what the old mask let them do.
bool GrantTrustee(acl_t* acl, const Trustee& trustee, bool execute) {
  acl_entry_t entry;
  if (trustee.everyone) {
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
      acl_tag_t tag;
      if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_OTHER) return SetPermissions(entry, true, true, execute);
    }
    return false;
  }
  // Deleting invalidates the iteration; start over after each removal.
  for (bool removed = true; removed;) {
    removed = false;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
      acl_tag_t tag;
      if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP) continue;
      auto* gid = static_cast<gid_t*>(acl_get_qualifier(entry));
      bool same = gid && *gid == trustee.group;
      if (gid) acl_free(gid);
      if (same) {
        if (acl_delete_entry(*acl, entry) != 0) return false;
        removed = true;
        break;
      }
    }
  }
  if (!ApplyMaskToEntries(*acl)) return false;
  if (acl_create_entry(acl, &entry) != 0) return false;
  if (acl_set_tag_type(entry, ACL_GROUP) != 0 || acl_set_qualifier(entry, &trustee.group) != 0) return false;
  if (!SetPermissions(entry, true, true, execute)) return false;
  return acl_calc_mask(acl) == 0;
}

// Whether the owner, owning group or others may execute: the file is a
// program. (The mode's group bits are the mask once named entries exist.)
bool HasBaseExecute(acl_t acl) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t perms;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0) continue;
    if ((tag == ACL_USER_OBJ || tag == ACL_GROUP_OBJ || tag == ACL_OTHER) && acl_get_perm(perms, ACL_EXECUTE) == 1)
      return true;
  }
  return false;
}

// A new default access list for a folder that has none: the folder's own
// owner, group and other entries.
acl_t BaseEntriesOf(acl_t access) {
  acl_t out = acl_init(4);
  if (!out) return nullptr;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(access, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) continue;
    if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER) continue;
    acl_entry_t copy;
    if (acl_create_entry(&out, &copy) != 0 || acl_copy_entry(copy, entry) != 0) {
      acl_free(out);
      return nullptr;
    }
  }
  return out;
}

// Rewrites one object's access list; for a folder also its default list, so
// that what is created in it later inherits the trustee's entry. Returns
// false when the access list could not be read (the subtree is then skipped).
bool ApplyToObject(const Object& object, const Trustee& trustee) {
  const std::string path = object.ProcPath();
  Acl access(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!access) return false;
  bool folder = object.IsDirectory();
  bool executable = folder || HasBaseExecute(access.get());
  if (GrantTrustee(&access.get(), trustee, executable)) acl_set_file(path.c_str(), ACL_TYPE_ACCESS, access.get());
  if (folder) {
    Acl inherited(acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));
    if (inherited && acl_entries(inherited.get()) == 0) {
      acl_free(inherited.get());
      inherited.get() = BaseEntriesOf(access.get());
    }
    if (inherited && GrantTrustee(&inherited.get(), trustee, true))
      acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited.get());
  }
  return true;
}

// Names in a folder, except those starting with '.'.
std::vector<std::string> ListFolder(const Object& folder) {
  std::vector<std::string> names;
  int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

void Walk(int parent, const char* name, dev_t device, const Trustee& trustee) {
  Object object(parent, name);
  if (!object.ok() || !object.IsFileOrFolder() || object.stat().st_dev != device) return;
  if (!ApplyToObject(object, trustee) || !object.IsDirectory()) return;
  for (const std::string& child : ListFolder(object)) Walk(object.fd(), child.c_str(), device, trustee);
}

}  // namespace

void ApplyUsersAccessToKey(platform::HKEY key, const Trustee& trustee) {
  std::string dir = platform::RegistryRootDirectory(key).string();
  Object folder(AT_FDCWD, dir.c_str());
  if (!folder.ok() || !folder.IsDirectory() || !ApplyToObject(folder, trustee)) return;
  for (const char* file : {platform::kRegistryValuesFile, platform::kRegistryLockFile}) {
    Object store(folder.fd(), file);
    if (store.ok() && S_ISREG(store.stat().st_mode)) ApplyToObject(store, trustee);
  }
  for (uint32_t index = 0;; ++index) {
    char name[260];
    uint32_t size = sizeof name;
    if (platform::RegEnumKeyEx(key, index, name, &size) != platform::ERROR_SUCCESS) break;
    platform::HKEY sub = nullptr;
    if (platform::RegOpenKeyEx(key, name, 0, platform::KEY_ALL_ACCESS, &sub) != platform::ERROR_SUCCESS) continue;
    ApplyUsersAccessToKey(sub, trustee);
    platform::RegCloseKey(sub);
  }
}

std::optional<Trustee> LookUpTrustee(const char* name) {
  std::vector<char> buffer(1024);
  for (;;) {
    group entry;
    group* found = nullptr;
    int rc = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (found) return Trustee{false, found->gr_gid};
    // "Not found" comes back as no entry with 0 or one of these codes.
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return Trustee{true, 0};
    errno = rc;
    return std::nullopt;
  }
}

void ApplyUsersAccessToPath(const char* path, const Trustee& trustee) {
  // A trailing slash would make the system resolve a final symbolic link.
  std::string name(path);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  Object top(AT_FDCWD, name.c_str());
  if (!top.ok()) return;
  Walk(AT_FDCWD, name.c_str(), top.stat().st_dev, trustee);
}

}  // namespace kindrel
