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

std::string OutcomeText(int id) {
  if (auto text = FindString(static_cast<uint32_t>(id))) return *text;
  for (const OwnText& t : kOwnTexts)
    if (t.id == id) return t.text;
  return {};
}

// ---- Folders ------------------------------------------------------------------

std::string FolderName(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

namespace {
// The keys of the product key's path ("Software", "Zellsport", ...).
std::vector<std::string> ProductKeyPath() {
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

bool ReadInstallDir(char* out, unsigned long* size) {
  HKEY parent = HKEY_LOCAL_MACHINE;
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

bool ReadInstallDir(std::string* out) {
  char buffer[256] = {};
  unsigned long size = sizeof buffer;
  out->clear();
  if (!ReadInstallDir(buffer, &size)) return false;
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
  std::string file = courseName;
  for (char& c : file)
    if (c == '/') c = '_';
  return JoinPath(outputFolder, file + ".kqd");
}

// ---- Product key and catalogue ------------------------------------------------

ProductKeyState CheckProductKey() {
  RegEntry entry(HKEY_LOCAL_MACHINE, GetProductKey());
  if (!entry.DoesKeyExist()) return ProductKeyState::kMissing;
  const unsigned char zeros[4] = {0, 0, 0, 0};
  if (!entry.SetValue("Dummy", zeros, sizeof zeros, REG_BINARY)) return ProductKeyState::kNotWritable;
  entry.DeleteValue("Dummy");
  return ProductKeyState::kWritable;
}

bool IsCourseConverted(const GUID* course) {
  Key courses;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, CoursesKeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, courses.Out(), nullptr) != ERROR_SUCCESS)
    return true;
  char wanted[CGUIDUtils::kStringLength + 1];
  CGUIDUtils::StringFromGUID(course, wanted);
  for (uint32_t index = 0;; ++index) {
    char name[128];
    uint32_t nameSize = sizeof name;
    const long rc = RegEnumKeyEx(courses.get(), index, name, &nameSize);
    if (rc == ERROR_MORE_DATA) continue;  // a longer name is no GUID
    if (rc != ERROR_SUCCESS) return false;
    if (strcasecmp(name, wanted) == 0) return true;
  }
}

bool RegisterCourse(ConvertRequest* nameAndFolder, const GUID* course) {
  char guid[CGUIDUtils::kStringLength + 1];
  CGUIDUtils::StringFromGUID(course, guid);
  Key entry;
  const std::string path = CoursesKeyPath() + "\\" + guid;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, entry.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  const std::string name(nameAndFolder->name, strnlen(nameAndFolder->name, sizeof nameAndFolder->name));
  const std::string folder(nameAndFolder->folder, strnlen(nameAndFolder->folder, sizeof nameAndFolder->folder));
  const std::string filename = CourseFilePath(folder, name);
  auto setString = [&](const char* value, const std::string& text) {
    return RegSetValueEx(entry.get(), value, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                         static_cast<uint32_t>(text.size() + 1)) == ERROR_SUCCESS;
  };
  const bool a = setString(formats::kCatalogueFilename, filename);
  const bool b = setString(formats::kCatalogueName, name);
  return a && b;
}

bool IsLibraryRegistered(const GUID* library) {
  const std::string path = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, *library);
  Key key;
  return RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

// ---- Outside tools ------------------------------------------------------------

std::vector<std::string> TextureCompressorCommand(const std::string& installDir, const std::string& workFolder,
                                                  const std::vector<std::string>& textures,
                                                  const std::vector<std::string>& panoramas) {
  std::vector<std::string> argv = {JoinPath(installDir, "bin/dxtex"), "DXT1", "-b", "-m"};
  for (const auto* list : {&textures, &panoramas})
    for (const std::string& name : *list) argv.push_back(JoinPath(workFolder, name + ".tga"));
  return argv;
}

std::vector<std::string> LibraryBuilderCommand(const std::string& installDir, const std::string& workFolder) {
  return {JoinPath(installDir, "bin/Quarrin"), JoinPath(workFolder, "lib.ini")};
}

bool RunTool(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const ProcessResult result = RunProcess(argv);
  if (result.Succeeded()) return true;
  std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), DescribeProcessResult(result).c_str());
  return false;
}

// ---- Library description ------------------------------------------------------

namespace {
constexpr const char* kObjectTextureBlock =
    "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3\r\n"
    "lie0=11\r\n"
    "info0=4608\r\n"
    "sound0=914\r\n";

using platform::FormatText;
}  // namespace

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
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

// ---- Work folder ----------------------------------------------------------------

void CleanWorkFolder(const std::string& workFolder) {
  for (const FoundFile& entry : FindFiles(workFolder, "*.*")) {
    std::error_code ec;
    fs::remove(entry.path, ec);  // a folder that is not empty stays
  }
  std::error_code ec;
  fs::remove(workFolder, ec);
}

}  // namespace holtmere
