/*
 * Checks on real files in a temporary folder what the exported calls grant and what they must
 * leave alone. The tests arrange modes or access lists, run a call, and read the lists back
 * through Entries and Effective. When run as root, some also try the access itself in a forked
 * child that has switched to another user. The fixture supplies the folder and the key under which
 * the group's rights are found, and skips the tests on a machine without that group.
 */
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "setup/access.h"
#include "setup/kindrel.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// The same number qualifies the named user and group entries in the lists set below, which stand
// for parties other than the users group.
constexpr uid_t kNobody = 65534;

// Entries of an access list by tag and numeric qualifier ("u::", "g:100",
// "m::", "o::") with their rights ("rw-"); empty when there is no list.
std::map<std::string, std::string> Entries(const fs::path& p, acl_type_t type = ACL_TYPE_ACCESS) {
  std::map<std::string, std::string> out;
  acl_t acl = acl_get_file(p.c_str(), type);
  if (!acl) return out;
  char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
  std::stringstream ss(text ? text : "");
  std::string entry;
  while (std::getline(ss, entry, ',')) {
    // The rights follow the last colon: "u:65534:rwx" splits into "u:65534" and "rwx". For
    // "u::rw-" the part before it is "u:", whose trailing colon is dropped, so the owner is found
    // under "u" and the mask under "m".
    size_t last = entry.rfind(':');
    std::string key = entry.substr(0, last);
    if (key.back() == ':') key.pop_back();
    out[key] = entry.substr(last + 1);
  }
  acl_free(text);
  acl_free(acl);
  return out;
}

// The rights an entry really gives: its own limited by the mask.
std::string Effective(const std::map<std::string, std::string>& acl, const std::string& key) {
  // Under a mask of "r--" an entry "rwx" gives "r--". A missing entry gives an empty string, which
  // differs from "---". The mask does not govern the owner and other entries, so ask only for
  // named entries and the owning group.
  auto it = acl.find(key), mask = acl.find("m");
  if (it == acl.end()) return "";
  std::string out = it->second;
  if (mask != acl.end())
    for (size_t i = 0; i < out.size() && i < mask->second.size(); ++i)
      if (mask->second[i] == '-') out[i] = '-';
  return out;
}

// The text must be a complete list: one with a named entry also needs a mask, or setting it fails.
// A failed ASSERT leaves only this helper, and the calling test goes on.
void SetAcl(const fs::path& p, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
  acl_t acl = acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  ASSERT_EQ(acl_set_file(p.c_str(), type, acl), 0) << p << " " << text;
  acl_free(acl);
}

// The chmod after writing makes the mode exact, whatever the umask took away at creation.
void WriteFile(const fs::path& p, mode_t mode) {
  std::ofstream(p) << "x";
  ::chmod(p.c_str(), mode);
}

// Runs `body` as "nobody" with the users group as its one supplementary
// group; returns its exit code. Needs root to switch users.
int RunAsMemberOfUsers(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    gid_t groups[] = {100};
    // The groups and group id must change before the user id, since a process that has given up
    // root may no longer set them. Code 99 marks a failed switch. Leaving by _exit keeps the child
    // from running the parent's exit handlers or further tests.
    if (::setgroups(1, groups) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only the low eight bits of the body's result arrive, so bodies should return small codes. 100
  // means that the child was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class Kindrel : public ::testing::Test {
 protected:
  void SetUp() override {
    group* users = ::getgrnam("users");
    if (!users) GTEST_SKIP() << "no users group on this machine";
    users_ = "g:" + std::to_string(users->gr_gid);
    folder_.emplace("gh-kindrel-");
    // Mode 0755 on this folder lets the user that RunAsMemberOfUsers switches to pass through it.
    root_ = folder_->path();
    ::chmod(root_.c_str(), 0755);
  }
  // Runs even when SetUp skipped, with folder_ still empty; the reset allows for that. The
  // variable is removed so that no later test is pointed at a deleted folder.
  void TearDown() override {
    ::unsetenv("GREENHOLLOW_REGISTRY");
    folder_.reset();
  }
  bool Root() const { return ::geteuid() == 0; }

  std::optional<testsupport::TempDir> folder_;
  fs::path root_;
  std::string users_;  // "g:<gid of users>"
};

TEST_F(Kindrel, FolderTreeOpensToUsersWithoutLeavingIt) {
  fs::path top = root_ / "game", outside = root_ / "outside";
  fs::create_directories(top / "sub");
  fs::create_directories(top / ".hiddendir");
  fs::create_directories(outside / "dir");
  ::chmod(top.c_str(), 0755);
  ::chmod((top / "sub").c_str(), 0750);
  WriteFile(top / "data", 0644);
  WriteFile(top / "run.sh", 0755);
  WriteFile(top / "sub" / "deep.txt", 0600);
  WriteFile(top / ".hidden", 0600);
  WriteFile(top / ".hiddendir" / "inner", 0600);
  WriteFile(outside / "target.txt", 0600);
  fs::create_symlink(outside / "target.txt", top / "link");
  fs::create_directory_symlink(outside / "dir", top / "sub" / "dirlink");
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
  auto untouched = [&](const fs::path& p) { return Entries(p); };
  // Taken before the call, to be compared with the same lists afterwards.
  const auto hiddenBefore = untouched(top / ".hidden"), innerBefore = untouched(top / ".hiddendir" / "inner");
  const auto targetBefore = untouched(outside / "target.txt"), dirBefore = untouched(outside / "dir");

  if (Root()) {
    // Shows that the group has no access yet, so the success at the end is due to the call. A
    // refusal makes access return -1, which reaches the parent as 255.
    EXPECT_NE(RunAsMemberOfUsers([&] { return ::access((top / "sub" / "deep.txt").c_str(), W_OK); }), 0);
  }
  ASSERT_EQ(EnableUserSecurityForPath(top.c_str()), 0);

  struct Expect {
    fs::path path;
    std::string users, owner, group, other;
  };
  // Owner, group and other must stay as the modes set them: 0750 gives rwx, r-x and ---. Only the
  // users entry depends on the kind of object: folders and the executable run.sh get rwx, files
  // without any execute bit get rw-.
  for (const Expect& e : std::vector<Expect>{{top, "rwx", "rwx", "r-x", "r-x"},
                                             {top / "sub", "rwx", "rwx", "r-x", "---"},
                                             {top / "data", "rw-", "rw-", "r--", "r--"},
                                             {top / "run.sh", "rwx", "rwx", "r-x", "r-x"},
                                             {top / "sub" / "deep.txt", "rw-", "rw-", "---", "---"}}) {
    auto acl = Entries(e.path);
    EXPECT_EQ(acl[users_], e.users) << e.path;
    EXPECT_EQ(acl["u"], e.owner) << e.path;
    EXPECT_EQ(acl["g"], e.group) << e.path;
    EXPECT_EQ(acl["o"], e.other) << e.path;
    // The recalculated mask is the union of the owning group and the named entries. For data, r--
    // and rw- make rw-, which equals the users entry.
    EXPECT_EQ(acl["m"], e.users) << e.path;
    if (fs::is_directory(e.path)) {
      // These folders had no default list, so it was built from their own owner, group and other
      // entries. The users entry in it has execute even though plain files do not get it.
      auto inherited = Entries(e.path, ACL_TYPE_DEFAULT);
      EXPECT_EQ(inherited[users_], "rwx") << e.path;
      EXPECT_EQ(inherited["u"], e.owner) << e.path;
      EXPECT_EQ(inherited["o"], e.other) << e.path;
    }
  }
  EXPECT_EQ(Entries(top / ".hidden"), hiddenBefore);
  EXPECT_EQ(Entries(top / ".hiddendir" / "inner"), innerBefore);
  EXPECT_EQ(Entries(top / ".hiddendir").count(users_), 0u);
  EXPECT_EQ(Entries(outside / "target.txt"), targetBefore);
  EXPECT_EQ(Entries(outside / "dir"), dirBefore);
  EXPECT_TRUE(Entries(outside / "dir", ACL_TYPE_DEFAULT).empty());
  // A pipe is neither a folder nor a plain file, so the walk passes it by.
  EXPECT_EQ(Entries(top / "pipe").count(users_), 0u);

  // What is created later inherits the entry.
  int fd = ::open((top / "sub" / "later.txt").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkdir((top / "sub" / "later").c_str(), 0777), 0);
  // The file inherits the users entry as rwx, but creation mode 0666 cuts the mask to rw-, hence
  // the check of the effective rights. The folder made with 0777 loses nothing, so its raw entry
  // is compared.
  EXPECT_EQ(Effective(Entries(top / "sub" / "later.txt"), users_), "rw-");
  EXPECT_EQ(Entries(top / "sub" / "later")[users_], "rwx");
  EXPECT_EQ(Entries(top / "sub" / "later", ACL_TYPE_DEFAULT)[users_], "rwx");

  if (Root()) {
    // The code names the step that went wrong: 1 no access to an existing file, 2 no right to
    // create one, 3 and 4 access where none should be, outside the tree or in a hidden file.
    int failed = RunAsMemberOfUsers([&] {
      if (::access((top / "sub" / "deep.txt").c_str(), R_OK | W_OK) != 0) return 1;
      int f = ::open((top / "sub" / "mine").c_str(), O_CREAT | O_WRONLY, 0600);
      if (f < 0) return 2;
      ::close(f);
      if (::access((outside / "target.txt").c_str(), R_OK) == 0) return 3;
      if (::access((top / ".hidden").c_str(), R_OK) == 0) return 4;
      return 0;
    });
    EXPECT_EQ(failed, 0);
  }
}

TEST_F(Kindrel, WalkStaysOnItsFileSystem) {
  if (!Root()) GTEST_SKIP() << "mounting needs root";
  fs::path top = root_ / "tree";
  fs::create_directories(top / "mnt");
  // In a child with a mount namespace of its own, so nothing outlives it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The mounts are made private after leaving the shared namespace; otherwise the new mount
    // could spread to the rest of the system. Code 77 says that mounting is not possible here,
    // which the parent turns into a skip instead of a failure.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (top / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      ::_exit(77);
    // Written after the mount, so the file lies on the mounted file system and not in the folder
    // beneath it.
    WriteFile(top / "mnt" / "file", 0644);
    WriteFile(top / "here", 0644);
    if (EnableUserSecurityForPath(top.c_str()) != 0) ::_exit(1);
    if (Entries(top / "here").count(users_) != 1) ::_exit(2);
    // The walk compares each object's device with that of the top folder, so it turns back at mnt
    // itself, before listing it.
    if (Entries(top / "mnt").count(users_) != 0 || Entries(top / "mnt" / "file").count(users_) != 0) ::_exit(3);
    // The mounted file system does hold access lists: given as the tree, it is rewritten.
    if (EnableUserSecurityForPath((top / "mnt").c_str()) != 0) ::_exit(4);
    ::_exit(Entries(top / "mnt" / "file").count(users_) == 1 ? 0 : 5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Kindrel, ReplacesTheUsersEntryAndKeepsOthers) {
  fs::path file = root_ / "file", folder = root_ / "folder";
  WriteFile(file, 0640);
  fs::create_directory(folder);
  // Drops the leading "g:" to leave the bare group number for the list texts.
  std::string g = users_.substr(2);
  SetAcl(file, ("u::rw-,u:65534:-w-,g::r--,g:" + g + ":--x,g:65534:r--,m::rwx,o::---").c_str());
  SetAcl(folder, ("u::rwx,g::r-x,g:" + g + ":r--,g:65534:r-x,m::r-x,o::---").c_str(), ACL_TYPE_DEFAULT);

  ASSERT_EQ(EnableUserSecurityForPath(file.c_str()), 0);
  ASSERT_EQ(EnableUserSecurityForPath(folder.c_str()), 0);

  auto acl = Entries(file);
  EXPECT_EQ(acl[users_], "rw-");  // --x on a file that is not executable is not kept
  EXPECT_EQ(acl["u:65534"], "-w-");
  EXPECT_EQ(acl["g:65534"], "r--");
  EXPECT_EQ(acl["g"], "r--");
  // The union of -w-, r--, r-- and the new rw- is rw-; the execute right of the old mask goes, as
  // no remaining entry has it.
  EXPECT_EQ(acl["m"], "rw-");
  // Owner, named user, owning group, users, named group, mask and other make seven, so no entry
  // was lost or added.
  EXPECT_EQ(acl.size(), 7u);
  auto inherited = Entries(folder, ACL_TYPE_DEFAULT);
  EXPECT_EQ(inherited[users_], "rwx");
  EXPECT_EQ(inherited["g:65534"], "r-x");
  EXPECT_EQ(inherited["m"], "rwx");
  EXPECT_EQ(inherited.size(), 6u);
  // Applying twice changes nothing more.
  ASSERT_EQ(EnableUserSecurityForPath(file.c_str()), 0);
  EXPECT_EQ(Entries(file), acl);
}

TEST_F(Kindrel, OtherEntriesKeepWhatTheOldMaskLetThemDo) {
  // Raising the mask for the users entry must not widen anyone else's rights.
  fs::path file = root_ / "file", folder = root_ / "folder";
  WriteFile(file, 0640);
  fs::create_directory(folder);
  // The mask r-- holds the wider named entries down to reading. The call must cut those entries to
  // r-- before it raises the mask to rw-; otherwise the named user's rwx would begin to allow
  // writing.
  SetAcl(file, "u::rw-,u:65534:rwx,g::rw-,g:65534:rwx,m::r--,o::---");
  SetAcl(folder, "u::rwx,u:65534:rwx,g::rwx,m::r-x,o::---", ACL_TYPE_DEFAULT);
  ASSERT_EQ(EnableUserSecurityForPath(file.c_str()), 0);
  ASSERT_EQ(EnableUserSecurityForPath(folder.c_str()), 0);

  auto acl = Entries(file);
  // The file does not count as executable: execute appears only in named entries, and
  // HasBaseExecute looks at owner, owning group and other.
  EXPECT_EQ(Effective(acl, users_), "rw-");
  for (const char* key : {"u:65534", "g:65534", "g"}) EXPECT_EQ(Effective(acl, key), "r--") << key;
  EXPECT_EQ(acl["u"], "rw-");
  auto inherited = Entries(folder, ACL_TYPE_DEFAULT);
  EXPECT_EQ(Effective(inherited, users_), "rwx");
  // Here the old mask r-x cuts rwx to r-x, while the new mask rises to rwx for the users entry.
  for (const char* key : {"u:65534", "g"}) EXPECT_EQ(Effective(inherited, key), "r-x") << key;
}

TEST_F(Kindrel, EveryoneWhenThereIsNoUsersGroup) {
  std::optional<kindrel::Trustee> users = kindrel::LookUpTrustee("users");
  ASSERT_TRUE(users);
  EXPECT_FALSE(users->everyone);
  EXPECT_EQ("g:" + std::to_string(users->group), users_);
  // A name that the group database does not hold yields the everyone trustee, not an empty result.
  // It is handed on directly below, because the exported calls look up only their fixed group
  // name.
  std::optional<kindrel::Trustee> nobody = kindrel::LookUpTrustee("no-such-group-here");
  ASSERT_TRUE(nobody);
  ASSERT_TRUE(nobody->everyone);

  fs::path folder = root_ / "folder";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0750);
  WriteFile(folder / "file", 0600);
  kindrel::ApplyUsersAccessToPath(folder.c_str(), *nobody);
  EXPECT_EQ(Entries(folder)["o"], "rwx");
  EXPECT_EQ(Entries(folder)["g"], "r-x");
  EXPECT_EQ(Entries(folder, ACL_TYPE_DEFAULT)["o"], "rwx");
  EXPECT_EQ(Entries(folder / "file")["o"], "rw-");
  // Owner, group and other: for everyone, only the other entry is rewritten, so no mask is added
  // either.
  EXPECT_EQ(Entries(folder / "file").size(), 3u);  // no named entry appears
}

TEST_F(Kindrel, MissingPathChangesNothing) {
  // The result reports only whether a trustee was found, so a path that cannot be opened, or a
  // null one, still gives 0.
  EXPECT_EQ(EnableUserSecurityForPath((root_ / "missing").c_str()), 0);
  EXPECT_EQ(EnableUserSecurityForPath(nullptr), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  // A link given as the tree itself is not followed either.
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  EXPECT_EQ(EnableUserSecurityForPath((root_ / "alias").c_str()), 0);
  EXPECT_EQ(Entries(root_ / "real").count(users_), 0u);
  // Nor when a trailing slash would make the system resolve it.
  EXPECT_EQ(EnableUserSecurityForPath(((root_ / "alias").string() + "//").c_str()), 0);
  EXPECT_EQ(Entries(root_ / "real").count(users_), 0u);
  // A folder named with a trailing slash is still rewritten.
  EXPECT_EQ(EnableUserSecurityForPath(((root_ / "real").string() + "/").c_str()), 0);
  EXPECT_EQ(Entries(root_ / "real").count(users_), 1u);
}

TEST_F(Kindrel, RegistryKeyTreeBecomesWritableForUsers) {
  ::setenv("GREENHOLLOW_REGISTRY", root_.c_str(), 1);
  // With its terminator this name takes 256 bytes, which must fit the 260-byte buffer that
  // ApplyUsersAccessToKey enumerates into.
  const std::string longName(255, 'L');
  // The key ".cfg" must be rewritten too: the key walk goes by enumerated subkeys and does not
  // skip names with a leading dot as the folder walk does.
  const std::vector<std::string> keys = {"Software\\Zellsport\\Game", "Software\\Zellsport\\Game\\" + longName,
                                         "Software\\Zellsport\\Game\\Sub", "Software\\Zellsport\\Game\\Sub\\Deeper",
                                         "Software\\Zellsport\\Game\\.cfg"};
  for (const std::string& k : keys) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, k.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    uint32_t v = 1;
    ASSERT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Tries what a program needs of a key: open it, write a value, create a subkey and write there.
  // Each step runs only if the one before succeeded, so the first error is returned, or 0.
  auto setAs = [](const char* path) {
    HKEY key = nullptr;
    if (long rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key)) return int(rc);
    uint32_t v = 2;
    long rc = RegSetValueEx(key, "w", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4);
    HKEY sub = nullptr;
    if (!rc) rc = RegCreateKeyEx(key, "Made", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    if (!rc) rc = RegSetValueEx(sub, "x", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4);
    RegCloseKey(sub);
    RegCloseKey(key);
    return int(rc);
  };
  if (Root()) {
    // The keys were created by root, so a member of the group is refused before the call. The
    // error number comes through as the child's exit code.
    EXPECT_EQ(RunAsMemberOfUsers([&] { return setAs("Software\\Zellsport\\Game\\Sub\\Deeper"); }), ERROR_ACCESS_DENIED);
  }

  // Spelled in another case than at creation, so the call must find the key regardless of case.
  EXPECT_EQ(EnableUserSecurityForRegistryKey("software\\zellsport\\GAME"), 0);

  for (const std::string& k : keys) {
    fs::path dir = RegistryKeyDirectory(HKEY_LOCAL_MACHINE, k);
    EXPECT_EQ(Entries(dir)[users_], "rwx") << k;
    EXPECT_EQ(Entries(dir, ACL_TYPE_DEFAULT)[users_], "rwx") << k;
    EXPECT_EQ(Entries(dir / ".values")[users_], "rw-") << k;
    EXPECT_EQ(Entries(dir / ".values")["m"], "rw-") << k;
    EXPECT_EQ(Entries(dir / ".lock")[users_], "rw-") << k;
  }
  // The rewrite goes downwards only; the parent key gets no users entry.
  EXPECT_EQ(Entries(RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "Software\\Zellsport")).count(users_), 0u);

  // The store's rewrites keep the access, and new keys inherit it.
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, keys[2].c_str(), 0, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
  uint32_t v = 3;
  ASSERT_EQ(RegSetValueEx(sub, "after", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);
  HKEY fresh = nullptr;
  ASSERT_EQ(RegCreateKeyEx(sub, "Fresh", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &fresh, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(fresh, "f", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);
  fs::path subDir = RegistryRootDirectory(sub), freshDir = RegistryRootDirectory(fresh);
  RegCloseKey(fresh);
  RegCloseKey(sub);
  EXPECT_EQ(Entries(subDir / ".values")[users_], "rw-");
  EXPECT_EQ(Entries(freshDir)[users_], "rwx");
  // A file inherits the entry from the folder's default list, where it is rwx, so what counts is
  // the right left after the mask.
  EXPECT_EQ(Effective(Entries(freshDir / ".values"), users_), "rw-");

  if (Root()) {
    for (const std::string& k : keys) {
      EXPECT_EQ(RunAsMemberOfUsers([&] { return setAs(k.c_str()); }), 0) << k;
    }
    EXPECT_EQ(RunAsMemberOfUsers([&] { return setAs("Software\\Zellsport\\Game\\Sub\\Fresh"); }), 0);
    // The parent key still refuses the group, which confirms in practice that access was opened
    // from the named key down.
    EXPECT_EQ(RunAsMemberOfUsers([&] { return setAs("Software\\Zellsport"); }), ERROR_ACCESS_DENIED);
  }
}

TEST_F(Kindrel, MissingRegistryKeyGivesItsOpenError) {
  ::setenv("GREENHOLLOW_REGISTRY", root_.c_str(), 1);
  // The key is opened before the group is looked up, so the open error comes back unchanged.
  EXPECT_EQ(EnableUserSecurityForRegistryKey("Software\\Nowhere"), ERROR_FILE_NOT_FOUND);
  // A failed open must not leave the root key's folder behind either.
  EXPECT_FALSE(fs::exists(root_ / "HKLM"));
}

}  // namespace
