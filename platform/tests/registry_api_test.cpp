/*
 * Drives the registry calls against a store in a temporary folder and checks both the return codes
 * and what lands on disk. A key is a directory, and its values are lines of the ".values" file in
 * it, so many tests go through a handle first and then look at the files. GREENHOLLOW_REGISTRY
 * names the store, and the fixture's root_ is its folder. Checks of file permissions run in a
 * forked child, because root would pass them all.
 */
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform/tests/registry_test_support.h"

namespace {

using namespace platform;
using namespace registry_test;

using RegistryApi = TempRegistry;

// Callers that need a NUL in the data pass a view with an explicit length, since a view made from
// a plain literal ends at its first NUL.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<std::string> EnumKeys(HKEY key) {
  std::vector<std::string> out;
  for (uint32_t i = 0;; ++i) {
    char name[260];
    // The size goes in as the buffer's capacity and comes back as the name's length without the
    // NUL, so it has to be set again for each index.
    uint32_t size = sizeof name;
    long rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    // An unexpected error ends the loop, which otherwise stops only at ERROR_NO_MORE_ITEMS and
    // could run on without end.
    if (rc) break;
    EXPECT_EQ(size, std::strlen(name));
    out.push_back(name);
  }
  return out;
}

std::vector<std::string> EnumValueNames(HKEY key) {
  std::vector<std::string> out;
  for (uint32_t i = 0;; ++i) {
    char name[512];
    uint32_t size = sizeof name;
    long rc = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc) break;
    // The default value is listed too, as an empty name.
    out.push_back(std::string(name, size));
  }
  return out;
}

// Runs `body` in a child process without root's override of permissions (the
// child drops to "nobody" when the tests run as root); returns its exit code.
int RunUnprivileged(const std::function<int()>& body) {
  // A test failure recorded in the child would be lost to the parent, so the body reports through
  // its exit code. Leaving by _exit keeps the child from running the parent's exit handlers and
  // from writing out its copy of buffered output.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to go first, because after setuid the child no longer has the right to change
    // it. Code 99 means that dropping root failed, which is well apart from the small step numbers
    // the bodies return.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally, for example one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(RegistryApi, ValuesOfEveryTypeRoundTripThroughTheFile) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> read;  // what a query returns
    const char* line;           // the line in .values, when it has a fixed form
  };
  // A four-byte REG_DWORD is stored low byte first and written as a number, so 2a 00 00 80 becomes
  // dword:8000002a. With any other length it cannot take that form: "Short" has two bytes and
  // becomes hex(4), where 4 is the type. A type without a name works the same way, with its number
  // in hexadecimal.
  const std::vector<Case> cases = {
      {"Text", REG_SZ, Bytes(std::string_view("C:\\Games \"x\"\0", 13)), Bytes(std::string_view("C:\\Games \"x\"\0", 13)),
       "\"Text\"=\"C:\\\\Games \\\"x\\\"\""},
      {"Count", REG_DWORD, {0x2a, 0, 0, 0x80}, {0x2a, 0, 0, 0x80}, "\"Count\"=dword:8000002a"},
      {"Blob", REG_BINARY, {0, 1, 0xff}, {0, 1, 0xff}, "\"Blob\"=hex:00,01,ff"},
      {"Empty", REG_BINARY, {}, {}, "\"Empty\"=hex:"},
      {"Short", REG_DWORD, {1, 2}, {1, 2}, "\"Short\"=hex(4):01,02"},
      {"Path", REG_EXPAND_SZ, Bytes(std::string_view("%HOME%\0", 7)), Bytes(std::string_view("%HOME%\0", 7)), nullptr},
      {"List", REG_MULTI_SZ, Bytes(std::string_view("a\0b\0\0", 5)), Bytes(std::string_view("a\0b\0\0", 5)), nullptr},
      {"Inner", REG_SZ, Bytes(std::string_view("a\0b\0", 4)), Bytes(std::string_view("a\0b\0", 4)), nullptr},
      {"Lines", REG_SZ, Bytes(std::string_view("one\r\ntwo\0", 9)), Bytes(std::string_view("one\r\ntwo\0", 9)),
       "\"Lines\"=\"one\\x0d\\x0atwo\""},
      // A string stored without its NUL reads back terminated.
      {"Bare", REG_SZ, Bytes("abc"), Bytes(std::string_view("abc\0", 4)), nullptr},
      {"BareList", REG_MULTI_SZ, Bytes("a"), Bytes(std::string_view("a\0\0", 3)), nullptr},
      {"Odd", 0x12345, {9}, {9}, "\"Odd\"=hex(12345):09"},
      {"Nothing", REG_NONE, {}, {}, nullptr},
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Test");
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, c.stored.data(), uint32_t(c.stored.size())), ERROR_SUCCESS)
        << c.name;
  RegCloseKey(key);

  std::string file = ReadText(RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "Software\\Test") / ".values");
  HKEY again = nullptr;
  // Reading goes through a new handle with read rights only, after the writing handle has been
  // closed.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &again), ERROR_SUCCESS);
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    ASSERT_EQ(Get(again, c.name, &data, &type), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.read) << c.name;
    if (c.line) {
      // The newline is part of the search, so the line must end there: "hex:" for the empty value
      // would otherwise also match a line with bytes after it.
      EXPECT_NE(file.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << file;
    }
  }
  RegCloseKey(again);
}

TEST_F(RegistryApi, AwkwardNamesRoundTrip) {
  // These names would go wrong as plain directory names: "/" splits a path, and "." and ".."
  // already mean something in each directory. "%2F" would read back as a slash if a store escaped
  // with percent signs but left those in the name alone.
  const std::vector<std::string> keyNames = {"a/b", "100%", ".hidden", "..", ".", "%2F", "x.y", "sp ace"};
  // A value really named "@" has to stay apart from the default value, which registry text
  // commonly writes as a bare @.
  const std::vector<std::string> valueNames = {"a/b", "100%", "back\\slash", ".dot", "\"q\"", "tab\there", "@"};
  HKEY parent = Create(HKEY_CURRENT_USER, "Names");
  for (const std::string& n : keyNames) RegCloseKey(Create(parent, n.c_str()));
  for (const std::string& n : valueNames) ASSERT_EQ(SetString(parent, n.c_str(), "v:" + n), ERROR_SUCCESS) << n;
  // A null name means the default value; further down the empty name reads the same one.
  ASSERT_EQ(SetString(parent, nullptr, "default"), ERROR_SUCCESS);

  std::vector<std::string> sortedKeys = keyNames;
  // Keys are listed in the order of their upper-cased names. Values are listed as they were first
  // written, so the default value, set last, comes last below. The cast matters because toupper is
  // undefined for negative char values.
  std::sort(sortedKeys.begin(), sortedKeys.end(), [](const std::string& a, const std::string& b) {
    std::string x = a, y = b;
    for (char& c : x) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : y) c = char(std::toupper(static_cast<unsigned char>(c)));
    return x < y;
  });
  EXPECT_EQ(EnumKeys(parent), sortedKeys);
  std::vector<std::string> expectedValues = valueNames;
  expectedValues.push_back("");
  EXPECT_EQ(EnumValueNames(parent), expectedValues);
  for (const std::string& n : valueNames) {
    std::vector<uint8_t> data;
    ASSERT_EQ(Get(parent, n.c_str(), &data), ERROR_SUCCESS) << n;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "v:" + n);
  }
  std::vector<uint8_t> data;
  ASSERT_EQ(Get(parent, "", &data), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "default");

  // Every key is a directory of its own right below the parent: no name
  // escapes it or collides with the store's own files.
  fs::path dir = RegistryKeyDirectory(HKEY_CURRENT_USER, "Names");
  size_t subdirs = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_directory()) {
      ++subdirs;
      // A leading dot belongs to the store's own files such as ".values", so even the key
      // ".hidden" must get a directory name that starts otherwise.
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  EXPECT_EQ(subdirs, keyNames.size());
  HKEY dots = nullptr;
  // ".." opens the subkey of that name and does not climb to the parent key.
  ASSERT_EQ(RegOpenKeyEx(parent, "..", 0, KEY_READ, &dots), ERROR_SUCCESS);
  EXPECT_EQ(RegistryRootDirectory(dots).parent_path(), dir);
  RegCloseKey(dots);
  RegCloseKey(parent);
}

TEST_F(RegistryApi, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Zellsport\\Game");
  ASSERT_EQ(SetDword(key, "InstallDir", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "Zeta", 2), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "alpha", 3), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "INSTALLDIR", 4), ERROR_SUCCESS);  // replaces in place
  EXPECT_EQ(EnumValueNames(key), (std::vector<std::string>{"InstallDir", "Zeta", "alpha"}));
  std::vector<uint8_t> data;
  ASSERT_EQ(Get(key, "installdir", &data), ERROR_SUCCESS);
  // The DWORD 4, low byte first: the value written as "INSTALLDIR" is the one that "installdir"
  // finds.
  EXPECT_EQ(data, (std::vector<uint8_t>{4, 0, 0, 0}));
  RegCloseKey(key);

  // The keys are created out of order, so the listing below shows that the sorting is done by the
  // store.
  for (const char* n : {"beta", "Alpha", "gamma", "_under", "Zulu", "\xe9t\xe9"}) RegCloseKey(Create(HKEY_LOCAL_MACHINE, (std::string("Software\\") + n).c_str()));
  uint32_t disposition = 0;
  HKEY same = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ALPHA", 0, nullptr, 0, KEY_READ, nullptr, &same,
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(same);
  HKEY accent = nullptr;
  // 0xC9 is the capital of 0xE9 in the narrow code page, so matching without case covers accented
  // letters as well as ASCII.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\\xc9T\xc9", 0, KEY_READ, &accent), ERROR_SUCCESS);
  RegCloseKey(accent);
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &software), ERROR_SUCCESS);
  // "_" is 0x5F, above "Z" (0x5A) but below "a" (0x61). It follows "Zulu" because names are
  // compared in upper case; comparing in lower case would put it first.
  EXPECT_EQ(EnumKeys(software),
            (std::vector<std::string>{"Alpha", "beta", "gamma", "Zellsport", "Zulu", "_under", "\xe9t\xe9"}));
  RegCloseKey(software);
  // Parts that exist take their stored spelling and the rest stay as given, so a path can be asked
  // for before its key exists.
  EXPECT_EQ(RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "SOFTWARE\\zellsport\\New\\Deeper"),
            root_ / "HKLM" / "Software" / "Zellsport" / "New" / "Deeper");
}

TEST_F(RegistryApi, QuerySizeProtocol) {
  HKEY key = Create(HKEY_CURRENT_USER, "Sizes");
  ASSERT_EQ(SetString(key, "Name", "hello"), ERROR_SUCCESS);
  uint32_t type = 0, size = 0;
  // A null buffer asks only for type and size. "hello" takes 6 bytes with its NUL.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);
  uint8_t buf[16];
  std::memset(buf, 'x', sizeof buf);
  // One byte too few gives ERROR_MORE_DATA and puts the needed 6 into size, so a caller can
  // allocate and ask again. As size is overwritten, it must be set to the capacity before each
  // call.
  size = 5;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "hello");
  // A buffer without a size is refused, because its capacity is unknown. Leaving out both is fine
  // when only the type or the existence matters.
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The null name asks for the default value, which this key does not have.
  EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Null data with a length of 4 is refused; there is nothing to read the four bytes from.
  EXPECT_EQ(RegSetValueEx(key, "Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

  // Enumeration: the name buffer counts its NUL.
  RegCloseKey(Create(key, "Sub12345"));
  char name[16];
  // "Sub12345" has 8 characters and needs 9 bytes. On success the size comes back as 8, without
  // the NUL.
  uint32_t nameSize = 8;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &nameSize), ERROR_MORE_DATA);
  nameSize = 9;
  FILETIME written{};
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &nameSize, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
  EXPECT_EQ(nameSize, 8u);
  EXPECT_STREQ(name, "Sub12345");
  // A FILETIME counts steps of 100 ns from 1601, and 1.3e17 of them make about 412 years.
  EXPECT_GT(FromFileTime(written), 130000000000000000ull);  // after 2012
  EXPECT_EQ(RegEnumKeyEx(key, 1, name, &nameSize), ERROR_NO_MORE_ITEMS);
  nameSize = 4;
  EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The name now fits in its 5 bytes, so ERROR_MORE_DATA comes from the data buffer: 2 bytes
  // offered, 6 needed.
  nameSize = 5;
  size = 2;
  EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryApi, HandlesAndRights) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Rights");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  HKEY reader = nullptr;
  // A null or empty subkey gives a second handle to the same key, with rights of its own.
  ASSERT_EQ(RegOpenKeyEx(key, nullptr, 0, KEY_READ, &reader), ERROR_SUCCESS);  // the same key again
  // Rights belong to the handle and not to the key: this one is refused although the other handle
  // may write the same value.
  EXPECT_EQ(SetDword(reader, "v", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader, "v"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyEx(reader, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(child, nullptr);
  RegCloseKey(Create(key, "Existing"));
  EXPECT_EQ(RegDeleteKey(reader, "Existing"), ERROR_ACCESS_DENIED);
  std::vector<uint8_t> data;
  EXPECT_EQ(Get(reader, "v", &data), ERROR_SUCCESS);

  HKEY writer = nullptr;
  // KEY_SET_VALUE alone allows writing, but neither reading a value back nor listing subkeys.
  ASSERT_EQ(RegOpenKeyEx(key, "", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
  EXPECT_EQ(Get(writer, "v", &data), ERROR_ACCESS_DENIED);
  char name[8];
  uint32_t nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(writer, 0, name, &nameSize), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(writer, "v", 3), ERROR_SUCCESS);

  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
  // A closed handle is recognised as such, both on a second close and on a later write.
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(reader, "v", 2), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and leaves it usable, as the open below shows.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Starting from a non-null value shows that a failed open sets the result to null itself.
  HKEY missing = reinterpret_cast<HKEY>(&data);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // A name of 256 characters is over the limit, which is reported as a bad parameter and not as a
  // missing key.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, KEY_READ, &missing),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(writer);
  RegCloseKey(key);
}

TEST_F(RegistryApi, ReadOnlyDirectoryRefusesWrites) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Locked");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  fs::path dir = RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "Software\\Locked");
  ::chmod((dir / ".values").c_str(), 0644);
  ::chmod(dir.c_str(), 0555);
  // Read-only for their owner too, so that the checks hold whether the
  // suite runs as root (the child drops to "nobody") or as the owner.
  ::chmod(root_.c_str(), 0755);
  ::chmod((root_ / "HKLM").c_str(), 0555);
  ::chmod((root_ / "HKLM" / "Software").c_str(), 0555);
  // Checked in a child without root's rights (exit code = first failed step).
  int failed = RunUnprivileged([] {
    HKEY k = nullptr;
    // Rights to write are checked against the directory when the key is opened, so asking for them
    // fails at once, even together with read rights. Read rights alone are granted by the next
    // step.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, KEY_WRITE, &k) != ERROR_ACCESS_DENIED) return 1;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, KEY_READ | KEY_SET_VALUE, &k) != ERROR_ACCESS_DENIED)
      return 2;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, KEY_READ, &k) != ERROR_SUCCESS) return 3;
    uint32_t v = 0, size = 4;
    // Any non-zero return code counts as a failure here, and the value must still be the 1 written
    // before the lock.
    if (RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<uint8_t*>(&v), &size) || v != 1) return 4;
    RegCloseKey(k);
    // The write-enabled handle of a key whose directory becomes read-only
    // later still reports the failure.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &k) != ERROR_ACCESS_DENIED) return 5;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                       nullptr) != ERROR_ACCESS_DENIED)
      return 6;
    // A predefined root is used without being opened, so its refusal has to come from the write
    // itself.
    if (SetDword(HKEY_LOCAL_MACHINE, "root", 1) != ERROR_ACCESS_DENIED) return 7;
    return 0;
  });
  EXPECT_EQ(failed, 0);
  // A write-enabled handle whose directory turns read-only afterwards.
  ::chmod(dir.c_str(), 0777);
  // With the directory open to all, the unprivileged child can create "Mine" and owns it, so it is
  // allowed to change that directory's mode afterwards.
  int late = RunUnprivileged([] {
    HKEY k = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                       nullptr))
      return 1;
    if (SetDword(k, "v", 1)) return 2;
    ::chmod(RegistryRootDirectory(k).c_str(), 0555);
    // The handle still carries full rights, so this refusal comes from the directory. The next
    // step checks that the failed write left the old value in place.
    if (SetDword(k, "v", 2) != ERROR_ACCESS_DENIED) return 3;
    uint32_t v = 0, size = 4;
    if (RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<uint8_t*>(&v), &size) || v != 1) return 4;
    return 0;
  });
  EXPECT_EQ(late, 0);
  uint32_t v = 0, size = 4;
  key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, reinterpret_cast<uint8_t*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  RegCloseKey(key);
}

TEST_F(RegistryApi, DeleteValueAndKeyTree) {
  HKEY top = Create(HKEY_CURRENT_USER, "Top");
  // One call creates both missing levels, "Mid" and "Deep".
  HKEY deep = Create(top, "Mid\\Deep");
  ASSERT_EQ(SetDword(deep, "x", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(top, "keep", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(top, "drop", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(top, "DROP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(top, "drop"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(EnumValueNames(top), std::vector<std::string>{"keep"});

  // The whole subtree goes, although a handle to "Deep" is still open and that key holds a value.
  EXPECT_EQ(RegDeleteKey(top, "mid"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(top, "mid"), ERROR_FILE_NOT_FOUND);
  // For an open, a null or empty name means the key itself; a delete refuses it.
  EXPECT_EQ(RegDeleteKey(top, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKey(top, ""), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(EnumKeys(top).empty());
  size_t left = 0;
  for (auto it = fs::recursive_directory_iterator(RegistryRootDirectory(top)); it != fs::recursive_directory_iterator(); ++it)
    left += it->is_directory();
  // Counting directories at any depth shows that nothing of the subtree stays behind, not even
  // under another name that EnumKeys would not list.
  EXPECT_EQ(left, 0u);
  // The handle of a deleted key says so.
  std::vector<uint8_t> data;
  // The handle is still valid but its key is gone, so the code differs from the
  // ERROR_INVALID_HANDLE of a closed one.
  EXPECT_EQ(Get(deep, "x", &data), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(deep, "x", 2), ERROR_KEY_DELETED);
  HKEY under = nullptr;
  EXPECT_EQ(RegCreateKeyEx(deep, "Again", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &under, nullptr),
            ERROR_KEY_DELETED);
  // Neither the write nor the create through the old handle may bring the directory back.
  EXPECT_FALSE(fs::exists(RegistryRootDirectory(deep)));
  RegCloseKey(deep);
  RegCloseKey(top);
}

TEST_F(RegistryApi, RootsAndTheirDirectories) {
  // Keys under HKEY_CLASSES_ROOT live in Software\Classes of the machine root, so the same key
  // opens by either path.
  HKEY cls = Create(HKEY_CLASSES_ROOT, "Thing.Object\\CLSID");
  RegCloseKey(cls);
  HKEY viaMachine = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\classes\\thing.object\\clsid", 0, KEY_READ, &viaMachine),
            ERROR_SUCCESS);
  RegCloseKey(viaMachine);
  EXPECT_EQ(RegistryRootDirectory(HKEY_CLASSES_ROOT), root_ / "HKLM" / "Software" / "Classes");
  EXPECT_EQ(RegistryRootDirectory(HKEY_CURRENT_USER), root_ / "HKCU");
  // A root can hold values of its own, in a ".values" file right in its directory.
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "AtRoot", 7), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(root_ / "HKCU" / ".values"));

  ::unsetenv("GREENHOLLOW_REGISTRY");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  // Without the variable, the machine root has a fixed system folder, and the user root follows
  // XDG_CONFIG_HOME or else .config in the home folder. Only paths are asked for until the
  // variable is set again; opening keys here would reach the real store.
  EXPECT_EQ(RegistryRootDirectory(HKEY_LOCAL_MACHINE), fs::path("/var/lib/greenhollow/registry/HKLM"));
  EXPECT_EQ(RegistryRootDirectory(HKEY_CURRENT_USER), root_ / "cfg" / "greenhollow" / "registry" / "HKCU");
  ::unsetenv("XDG_CONFIG_HOME");
  if (!home.empty()) {
    EXPECT_EQ(RegistryRootDirectory(HKEY_CURRENT_USER), fs::path(home) / ".config/greenhollow/registry/HKCU");
  }
  ::setenv("GREENHOLLOW_REGISTRY", root_.c_str(), 1);
  HKEY none = nullptr;
  // A null handle has no directory and gives an empty path.
  EXPECT_EQ(RegistryRootDirectory(none), fs::path());
}

TEST_F(RegistryApi, DamagedValuesFileIsReportedAndNotOverwritten) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Damaged");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  fs::path file = RegistryRootDirectory(key) / ".values";
  // The first line is well formed; the second is not, since "0" is half of a two-digit byte.
  const std::string damaged = "\"v\"=dword:00000001\n\"w\"=hex:0\n";
  { std::ofstream(file, std::ios::binary) << damaged; }
  std::vector<uint8_t> data;
  // "v" stands on the good line, yet the read fails: one bad line makes the whole file count as
  // damaged.
  EXPECT_EQ(Get(key, "v", &data), ERROR_BADDB);
  // Adding a value rewrites the file and would lose what could not be parsed, so the write is
  // refused and the text below stays the same byte for byte.
  EXPECT_EQ(SetDword(key, "x", 2), ERROR_BADDB);
  EXPECT_EQ(ReadText(file), damaged);
  RegCloseKey(key);
}

TEST_F(RegistryApi, RewriteKeepsModeAndAccessListOfTheValuesFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Shared");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  fs::path file = RegistryRootDirectory(key) / ".values";
  // The entry for a named group cannot be expressed in plain mode bits, so it is lost if a rewrite
  // copies only the mode. The test needs a group called "users" and a file system with access
  // lists.
  acl_t acl = acl_from_text("u::rw-,g::r--,g:users:rw-,m::rw-,o::---");
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl), 0);
  acl_free(acl);
  auto aclText = [&] {
    acl_t a = acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
    char* t = acl_to_any_text(a, nullptr, ',', TEXT_ABBREVIATE);
    std::string s = t ? t : "";
    acl_free(t);
    acl_free(a);
    return s;
  };
  // The text is read back from the file and not taken from the literal above, so both sides of the
  // comparison have the same formatting.
  std::string before = aclText();
  // Setting and deleting both rewrite the file, so the access list has to outlast each of them.
  ASSERT_EQ(SetDword(key, "w", 2), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(key, "v"), ERROR_SUCCESS);
  EXPECT_EQ(aclText(), before);
  EXPECT_NE(before.find("g:users:rw-"), std::string::npos);
  EXPECT_FALSE(fs::exists(file.parent_path() / ".values.new"));
  // A plain mode without an access list is kept as well.
  ::chmod(file.c_str(), 0604);
  ASSERT_EQ(SetDword(key, "x", 3), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // 0604 gives others more than the group, which no usual umask produces, so it can only have been
  // carried over from the old file.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  RegCloseKey(key);
}

}  // namespace
