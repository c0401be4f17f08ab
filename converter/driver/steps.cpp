// The driver's own steps: outcome texts, folders, product key, catalogue,
// tools, library description and clean-up.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "converter/driver/driver.h"
#include "formats/course/catalogue_keys.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text_format.h"

namespace holtmere {

namespace fs = std::filesystem;
using namespace platform;

// ---- Outcome ----------------------------------------------------------------

namespace {
// Starts as the error outcome, so a run that ends before SetOutcome is called reports failure and
// not success.
int g_outcome = kOutcomeError;

struct OwnText {
  int id;
  const char* text;
};
constexpr OwnText kOwnTexts[] = {
    {23200, "Course Converter"},
    {23201, "Course Conversion has completed."},
    {23202, "An error occured during the conversion of this course."},
    {23203, "You must have Administrator access to convert a course."},
    {23204, "Courses cannot be converted twice.  Please uninstall course and convert again if needed."},
    {23205,
     "This course may be unsupported and not convert or play correctly.  If you wish to convert anyway, press "
     "OK..."},
    {23206, "This directory does not contain a valid course."},
    {23207, "Greenhollow 2003 not installed."},
};
}  // namespace

int Outcome() { return g_outcome; }
void SetOutcome(int id) { g_outcome = id; }

// The string resources come first and the table above is the fallback. An id found in neither
// gives an empty text.
std::string OutcomeText(int id) {
  if (auto text = FindString(static_cast<uint32_t>(id))) return *text;
  for (const OwnText& t : kOwnTexts)
    if (t.id == id) return t.text;
  return {};
}

// ---- Folders ------------------------------------------------------------------

std::string FolderName(const std::string& folder) {
  // "/old/Pines" gives "Pines" and plain "Pines" stays whole, while a path that ends in a slash
  // gives an empty name.
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

namespace {
// The keys of the product key's path ("Software", "Zellsport", ...).
std::vector<std::string> ProductKeyPath() {
  // Empty parts are dropped, so a leading, doubled or trailing backslash adds no nameless key:
  // "A\\B" and "A\B\" both give A and B.
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = GetProductKey(); *p; ++p) {
    if (*p == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Owns one open registry handle and closes it on leaving the scope. It cannot be copied, because
// two owners would close the same handle. Pass Out() to an open call just once per object: a
// second open would overwrite the first handle without closing it.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string CoursesKeyPath() { return formats::CatalogueKeyPath(formats::kCoursesCatalogue); }
}  // namespace

// Walks down the product key one level at a time from the machine root. On entry *size is the room
// in out, on success the number of bytes stored; on failure it is left as it was.
bool ReadInstallDir(char* out, unsigned long* size) {
  HKEY parent = HKEY_LOCAL_MACHINE;
  // parent borrows its handle from the newest element here, so the list has to live until the
  // value has been read.
  std::vector<std::unique_ptr<Key>> keys;
  for (const std::string& part : ProductKeyPath()) {
    auto key = std::make_unique<Key>();
    if (RegOpenKeyEx(parent, part.c_str(), 0, KEY_ALL_ACCESS, key->Out()) != ERROR_SUCCESS) return false;
    parent = key->get();
    keys.push_back(std::move(key));
  }
  if (keys.empty()) return false;
  uint32_t type = 0;
  uint32_t bytes = static_cast<uint32_t>(*size);
  if (RegQueryValueEx(parent, "InstallDir", nullptr, &type, reinterpret_cast<uint8_t*>(out), &bytes) !=
      ERROR_SUCCESS)
    return false;
  *size = bytes;
  return true;
}

// Gives the folder as a string: "/opt/g//" becomes "/opt/g", while a lone "/" stays. A value that
// is present but empty counts as a failure, just like one that cannot be read.
bool ReadInstallDir(std::string* out) {
  // 256 bytes hold a path of 255 characters and its terminator, the same limit that
  // InstallDirProblem explains to the user.
  char buffer[256] = {};
  unsigned long size = sizeof buffer;
  out->clear();
  if (!ReadInstallDir(buffer, &size)) return false;
  // A stored value may fill the buffer without a terminator; this zero keeps the conversion to a
  // string inside it.
  buffer[sizeof buffer - 1] = '\0';
  *out = buffer;
  // The install folder is kept without a trailing separator.
  while (out->size() > 1 && out->back() == '/') out->pop_back();
  return !out->empty();
}

std::string WorkFolder(const std::string& installDir) { return JoinPath(installDir, "courses/vivfiles"); }

std::string OutputFolder(const std::string& installDir, const std::string& folderName) {
  return JoinPath(JoinPath(installDir, "courses"), folderName);
}

std::string CourseFilePath(const std::string& outputFolder, const std::string& courseName) {
  // A slash in the course name would be taken for a subfolder, so "Pines 9/18" is written to
  // "Pines 9_18.kqd". The name in the catalogue keeps its slash, since RegisterCourse stores it
  // separately.
  std::string file = courseName;
  for (char& c : file)
    if (c == '/') c = '_';
  return JoinPath(outputFolder, file + ".kqd");
}

// ---- Product key and catalogue ------------------------------------------------

ProductKeyState CheckProductKey(long* error) {
  // Write access is found out by trying: a four-byte value is stored under the product key and
  // deleted again.
  RegEntry entry(HKEY_LOCAL_MACHINE, GetProductKey());
  if (!entry.DoesKeyExist()) return ProductKeyState::kMissing;
  const uint8_t zeros[4] = {0, 0, 0, 0};
  const long rc = RegSetValueEx(entry.GetKey(), "Dummy", 0, REG_BINARY, zeros, sizeof zeros);
  // The caller may pass null. When the product key is missing the function has already returned,
  // and *error keeps its old value.
  if (error) *error = rc;
  if (rc == ERROR_ACCESS_DENIED) return ProductKeyState::kNotWritable;
  if (rc != ERROR_SUCCESS) return ProductKeyState::kStoreError;
  entry.DeleteValue("Dummy");
  return ProductKeyState::kWritable;
}

// A store error or a lack of access also answers true here, so the answer "not converted" needs a
// catalogue that could be read. The check may delete an incomplete entry on its way.
bool IsCourseConverted(const GUID* course) {
  return CheckCourseCatalogue(course).state != CatalogueState::kNotConverted;
}

// The folder field must hold the output folder here, not the old course's folder, because the
// course file's path is built from it. An entry that already exists is opened and its two values
// are set anew.
bool RegisterCourse(ConvertRequest* nameAndFolder, const GUID* course) {
  char guid[CGUIDUtils::kStringLength + 1];
  CGUIDUtils::StringFromGUID(course, guid);
  Key entry;
  const std::string path = CoursesKeyPath() + "\\" + guid;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, entry.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  // The record's fields are fixed arrays that may be filled to the last byte, so the length is
  // bounded by the array and not left to a terminator.
  const std::string name(nameAndFolder->name, strnlen(nameAndFolder->name, sizeof nameAndFolder->name));
  const std::string folder(nameAndFolder->folder, strnlen(nameAndFolder->folder, sizeof nameAndFolder->folder));
  const std::string filename = CourseFilePath(folder, name);
  // REG_SZ data includes the closing zero: "Pines" is stored as 6 bytes. IsCompleteEntry relies on
  // this when it judges a size.
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.c_str(), t.c_str() + t.size() + 1); };
  return RegSetValues(entry.get(), {{formats::kCatalogueFilename, REG_SZ, text(filename)},
                                    {formats::kCatalogueName, REG_SZ, text(name)}}) == ERROR_SUCCESS;
}

// The key's presence is the whole test; neither its values nor the library file are looked at.
bool IsLibraryRegistered(const GUID* library) {
  const std::string path = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, *library);
  Key key;
  return RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

namespace {
// Whether an open course entry has both of its values.
bool IsCompleteEntry(HKEY entry) {
  for (const char* value : {formats::kCatalogueFilename, formats::kCatalogueName}) {
    uint32_t type = 0, size = 0;
    // The null data pointer asks for type and size alone. An empty string takes 1 byte, its
    // terminator, so a size below 2 means that there is no text.
    if (RegQueryValueEx(entry, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ || size < 2)
      return false;
  }
  return true;
}
}  // namespace

// Looks for the course among the subkeys of the catalogue and repairs a half-written entry on the
// way. The state tells the caller whether to go on, and error holds the registry code behind
// kNoAccess and kStoreError.
CatalogueCheck CheckCourseCatalogue(const GUID* course) {
  CatalogueCheck check;
  Key courses;
  // Creating the key when it is missing makes a first conversion read as "not converted" and not
  // as an error. Asking for full access also shows a missing write permission now, before the
  // conversion's work is done.
  check.error = RegCreateKeyEx(HKEY_LOCAL_MACHINE, CoursesKeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, courses.Out(), nullptr);
  if (check.error != ERROR_SUCCESS) {
    check.state = check.error == ERROR_ACCESS_DENIED ? CatalogueState::kNoAccess : CatalogueState::kStoreError;
    return check;
  }
  char wanted[CGUIDUtils::kStringLength + 1];
  CGUIDUtils::StringFromGUID(course, wanted);
  for (uint32_t index = 0;; ++index) {
    char name[128];
    uint32_t nameSize = sizeof name;
    const long rc = RegEnumKeyEx(courses.get(), index, name, &nameSize);
    if (rc == ERROR_MORE_DATA) continue;  // a longer name is no GUID
    if (rc != ERROR_SUCCESS) {
      // Running out of subkeys is the normal end of the search, so its code is replaced by
      // success; another code means that the list could not be read to its end.
      check.state = rc == ERROR_NO_MORE_ITEMS ? CatalogueState::kNotConverted : CatalogueState::kStoreError;
      check.error = rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
      return check;
    }
    // The hexadecimal digits of a GUID may be stored in either case.
    if (strcasecmp(name, wanted) != 0) continue;
    Key entry;
    check.error = RegOpenKeyEx(courses.get(), name, 0, KEY_READ, entry.Out());
    if (check.error == ERROR_SUCCESS && IsCompleteEntry(entry.get())) {
      check.state = CatalogueState::kConverted;
      return check;
    }
    // RegisterCourse creates the key before it stores the values, so a run stopped in between
    // leaves a bare key. Unless it is removed, the course would be refused as already converted.
    std::fprintf(stderr, "Holtmere: removing the incomplete catalogue entry %s left by an interrupted run\n", name);
    check.error = RegDeleteKey(courses.get(), name);
    if (check.error != ERROR_SUCCESS) {
      check.state = check.error == ERROR_ACCESS_DENIED ? CatalogueState::kNoAccess : CatalogueState::kStoreError;
      return check;
    }
    // Returning at once also means that index is not used again after a deletion has shifted the
    // subkeys.
    check.state = CatalogueState::kNotConverted;
    return check;
  }
}

// Undoes a registration: first the library file named by the entry is deleted, then the entry
// itself. A library without an entry is left alone, and a file that cannot be deleted does not
// keep the entry alive.
void UnregisterLibrary(const GUID* library) {
  const std::string path = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, *library);
  {
    // The inner block closes this handle before the key is deleted through its parent below.
    Key entry;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, entry.Out()) != ERROR_SUCCESS) return;
    char file[4096] = {};
    // One byte of the zeroed buffer is held back, so the path ends in a zero even if the stored
    // value has none.
    uint32_t size = sizeof file - 1, type = 0;
    if (RegQueryValueEx(entry.get(), formats::kCatalogueFilename, nullptr, &type, reinterpret_cast<uint8_t*>(file),
                        &size) == ERROR_SUCCESS &&
        type == REG_SZ && file[0]) {
      std::error_code ec;
      fs::remove(file, ec);
    }
  }
  Key libraries;
  const std::string parent = formats::CatalogueKeyPath(formats::kLibrariesCatalogue);
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS, libraries.Out()) == ERROR_SUCCESS)
    RegDeleteKey(libraries.get(), CGUIDUtils::StringFromGUID(*library).c_str());
}

// An empty result means that there is nothing to explain. A missing key or value also gives one,
// since that is the "not installed" case and not a damaged setting.
std::string InstallDirProblem() {
  Key product;
  const long opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, GetProductKey(), 0, KEY_READ, product.Out());
  if (opened == ERROR_FILE_NOT_FOUND) return {};
  if (opened != ERROR_SUCCESS) return std::string("the product key cannot be read: ") + RegistryErrorText(opened);
  uint32_t type = 0, size = 0;
  const long rc = RegQueryValueEx(product.get(), "InstallDir", nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS) return std::string("InstallDir cannot be read: ") + RegistryErrorText(rc);
  // The size counts the terminator: 256 bytes are a path of 255 characters and still fit
  // ReadInstallDir's buffer, while 257 bytes are reported as 256 characters.
  if (size > 256)
    return FormatText("InstallDir is %u characters long; an install folder path may have at most 255",
                      static_cast<unsigned>(size - 1));
  return {};
}

// ---- Outside tools ------------------------------------------------------------

std::vector<std::string> TextureCompressorCommand(const std::string& installDir, const std::string& workFolder,
                                                  const std::vector<std::string>& textures,
                                                  const std::vector<std::string>& panoramas) {
  // The names come without an extension: "oak" is passed as "<work folder>/oak.tga", and
  // FormatLibraryIni later lists it as "oak.dds". One command carries both lists, textures before
  // panoramas.
  std::vector<std::string> argv = {JoinPath(installDir, "bin/dxtex"), "DXT1", "-b", "-m"};
  for (const auto* list : {&textures, &panoramas})
    for (const std::string& name : *list) argv.push_back(JoinPath(workFolder, name + ".tga"));
  return argv;
}

std::vector<std::string> LibraryBuilderCommand(const std::string& installDir, const std::string& workFolder) {
  return {JoinPath(installDir, "bin/Quarrin"), JoinPath(workFolder, "lib.ini")};
}

bool RunTool(const std::vector<std::string>& argv) {
  // Both the start of the tool and the message below need argv[0].
  if (argv.empty()) return false;
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), DescribeProcessResult(result).c_str());
  return false;
}

// ---- Library description ------------------------------------------------------

namespace {
// Shared by the textures that are not bitmaps. It must end with a line break, because [panorama]
// may follow it directly.
constexpr const char* kObjectTextureBlock =
    "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3\r\n"
    "lie0=11\r\n"
    "info0=4608\r\n"
    "sound0=914\r\n";

using platform::FormatText;
}  // namespace

// Textures are numbered from 0 in list order and appear twice: once as a numbered row, once as the
// heading of their own section. Both spellings have to agree. A bitmap's name already has its
// extension, as in "0=FWY_texture.bmp,-1"; the others get ".dds" added.
std::string FormatLibraryIni(const LibraryIniDescription& d) {
  std::string out = "[Terrain Textures]\r\n";
  for (size_t i = 0; i < d.textures.size(); ++i) {
    const LibraryIniTexture& t = d.textures[i];
    out += FormatText(t.bitmap ? "%d=%s,-1\r\n" : "%d=%s.dds,-1\r\n", static_cast<int>(i), t.name.c_str());
  }
  out += "[misc]\r\n";
  out += "GUID=" + d.guid + "\r\n";
  out += "name=" + d.name + "\r\n";
  out += "temp=" + d.temp + "\r\n";
  for (const LibraryIniTexture& t : d.textures) {
    // A bitmap's physics text is copied unchanged and has to end its own last line, or the next
    // heading would run into it.
    if (t.bitmap)
      out += "\r\n[" + t.name + "]\r\n" + t.physics;
    else
      out += "\r\n[" + t.name + ".dds]\r\n" + kObjectTextureBlock;
  }
  out += "[panorama]\r\n";
  for (size_t i = 0; i < d.panoramas.size(); ++i)
    out += FormatText("%d=%s.dds\r\n", static_cast<int>(i), d.panoramas[i].c_str());
  out += FormatText("AspectRatio=%f\r\n", d.aspectRatio);
  out += FormatText("yShift=%d\r\n", -3000);
  out += "BowlTexture=" + d.bowlTexture + "\r\n";
  out += FormatText("NumTextures=%d\r\n", static_cast<int>(d.panoramas.size()));
  out += "DummyTexture=" + d.dummyTexture + "\r\n";
  return out;
}

bool WriteLibraryIniFile(const std::string& path, const LibraryIniDescription& description) {
  const std::string text = FormatLibraryIni(description);
  // Binary mode keeps the line ends exactly as FormatLibraryIni wrote them.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The data may still sit in the stream's buffer after fwrite, so a full disk can show up first
  // at the close. The file is closed even when the write failed.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

// ---- Work folder ----------------------------------------------------------------

void CleanWorkFolder(const std::string& workFolder) {
  // Goes one level deep and carries on when an entry cannot be removed.
  for (const FoundFile& entry : FindFiles(workFolder, "*.*")) {
    std::error_code ec;
    fs::remove(entry.path, ec);  // a folder that is not empty stays
  }
  std::error_code ec;
  // Succeeds just when the folder is empty by now; otherwise it stays with what is left, and no
  // error is reported.
  fs::remove(workFolder, ec);
}

}  // namespace holtmere
