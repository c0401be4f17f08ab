/*
 * Reads the registry entries of courses and libraries into strings and numbers, and derives file
 * paths from them. Init opens a key through CourseRegEntry and copies its values out, so the
 * getters later answer from memory, while the two swap setters also write through to the registry.
 * The functions that fill a caller's buffer end in CopyCut, which bounds the text. Init must come
 * before the GUID-based file names and the setters, since a new object holds the null GUID.
 */
#include "course/course_info.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/course/catalogue_keys.h"
#include "outside/utils/guid_utils.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

// Registry strings are read into a buffer of this size.
constexpr unsigned long kValueBufferSize = 260;

// The music files of the twelve courses that ship with the game.
const char* const kInHouseMusic[12] = {
    "Briarwood/briarwood.mp3",   "Castlerock/castlerock.mp3", "Dunmore/dunmore.mp3",
    "Fallowmere/fallowmere.mp3", "Glenhaven/glenhaven.mp3",   "Harrowgate/harrowgate.mp3",
    "Kestrel Bay/kestrel.mp3",   "Larchmont/larchmont.mp3",   "Millbrook/millbrook.mp3",
    "Oakridge/oakridge.mp3",     "Saltmarsh/saltmarsh.mp3",   "Thornfield/thornfield.mp3",
};

std::string GuidText(const GUID& guid) { return CGUIDUtils::StringFromGUID(guid); }

// A string value, or nothing when it is missing. A value stored without its
// terminator ends where the bytes read end.
bool ReadString(const RegEntry& entry, const char* name, std::string* out) {
  unsigned char buffer[kValueBufferSize];
  const unsigned long got = entry.GetValue(name, buffer, sizeof buffer);
  // A value of zero bytes counts as missing, while one holding just a terminator is a present,
  // empty string.
  if (got == 0) return false;
  // Four bytes holding abc and its terminator give a string of length 3, and so do three bytes
  // holding abc alone.
  out->assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), got));
  return true;
}

std::string StringOrEmpty(const RegEntry& entry, const char* name) {
  std::string value;
  // ReadString leaves its output alone on failure, so the result can be ignored here.
  ReadString(entry, name, &value);
  return value;
}

// Four raw bytes into a field; the field keeps its value when the value is
// missing or shorter.
template <class T>
void ReadFourBytes(const RegEntry& entry, const char* name, T* field) {
  unsigned char buffer[kValueBufferSize];
  if (entry.GetValue(name, buffer, sizeof buffer) < 4) return;
  uint32_t v;
  // The bytes are taken in the host's order; on a little-endian host that is the order
  // WriteFourBytes stores.
  std::memcpy(&v, buffer, 4);
  *field = static_cast<T>(v);
}

std::string CatalogueBase(const char* catalogue) { return formats::CatalogueKeyPath(catalogue); }

void WriteFourBytes(const GUID& guid, const char* name, uint32_t value) {
  RegEntry entry(platform::HKEY_LOCAL_MACHINE,
                 formats::CatalogueEntryKeyPath(formats::kCoursesCatalogue, guid).c_str());
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  entry.SetValue(name, bytes, 4, platform::REG_BINARY);
}

char* CopyCut(const std::string& text, char* buffer, int size) {
  // This test must come first: with a size of 0 or less the subtraction below would wrap to a huge
  // length. Otherwise at most size - 1 bytes are copied and a terminator follows, so abcdef with a
  // size of 4 becomes abc.
  if (buffer == nullptr || size <= 0) return buffer;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// A folder path as it is on disk in any letter case, or as given.
fs::path OnDisk(const fs::path& path) {
  if (auto found = platform::ResolveCaseInsensitive(path)) return *found;
  return path;
}

// The swap folder from the registry. Anything but an absolute path is
// refused: the value is writable by every local user after setup, and the
// swap manager deletes files in that folder.
std::string SwapFolder() {
  RegEntry product(platform::HKEY_LOCAL_MACHINE, platform::ProductKey());
  std::string folder;
  if (!ReadString(product, "SwapFiles", &folder)) {
    std::string install;
    if (!ReadString(product, "InstallDir", &install)) return {};
    folder = platform::JoinPath(install, "SwapFiles");
    if (!fs::path(folder).is_absolute()) return {};
    // The derived folder is stored so that later calls find it directly. The length leaves out the
    // terminator, which ReadString can cope with.
    product.SetValue("SwapFiles", reinterpret_cast<const unsigned char*>(folder.c_str()),
                     static_cast<unsigned long>(folder.size()), platform::REG_SZ);
  }
  // A stored value has skipped the check above, so it is tested here, before the disk is touched;
  // a relative one would otherwise be resolved against the current folder.
  if (folder.empty() || !fs::path(folder).is_absolute()) return {};
  const fs::path spelled = OnDisk(folder);
  std::error_code ec;
  if (fs::is_directory(spelled, ec)) return spelled.string();
  // One level: the folder's parent must exist already.
  ::mkdir(folder.c_str(), 0777);
  return folder;
}

}  // namespace

// ---- CourseRegEntry ----------------------------------------------------------

CourseRegEntry::CourseRegEntry(GUID guid, const char* base) : m_guid(guid) {
  const std::string path = std::string(base ? base : "") + "\\" + GuidText(guid);
  Open(platform::HKEY_LOCAL_MACHINE, path.c_str());
}

CourseRegEntry& CourseRegEntry::operator=(const CourseRegEntry& other) {
  RegEntry::operator=(other);
  m_guid = other.m_guid;
  return *this;
}

// ---- CourseInfoC -------------------------------------------------------------

CourseInfoC::CourseInfoC() : m_guid(platform::GUID_NULL), m_isFullSwap(0), m_swapFileSize(0) {}
CourseInfoC::CourseInfoC(const CourseInfoC& other) = default;
CourseInfoC& CourseInfoC::operator=(const CourseInfoC& other) = default;
CourseInfoC::~CourseInfoC() = default;

bool CourseInfoC::ReadNameAndFile(CourseRegEntry& entry) {
  return ReadString(entry, formats::kCatalogueName, &m_name) &&
         ReadString(entry, formats::kCatalogueFilename, &m_fileName);
}

bool CourseInfoC::Init(CourseRegEntry& entry, GUID guid) {
  // Set before the reads, so the object carries the new GUID even when Init fails.
  m_guid = guid;
  if (!ReadNameAndFile(entry)) return false;
  m_pictureFile = StringOrEmpty(entry, "Picture");
  m_musicFile = StringOrEmpty(entry, "Music");
  m_aviFile = StringOrEmpty(entry, "AVI");
  m_textFile = StringOrEmpty(entry, "Text");
  m_audioPath = StringOrEmpty(entry, "Audio");
  m_flagFile = StringOrEmpty(entry, "Flag");
  // A new object without this value keeps 0; one that is read a second time keeps the number it
  // already had.
  ReadFourBytes(entry, "IsFullSwap", &m_isFullSwap);
  ReadFourBytes(entry, "SwapFileSize", &m_swapFileSize);
  return true;
}

bool CourseInfoC::Init(GUID guid) {
  // A course that is not registered gives a closed entry, and Init then fails at its first read,
  // the name.
  CourseRegEntry entry(guid, CatalogueBase(formats::kCoursesCatalogue).c_str());
  return Init(entry, guid);
}

void CourseInfoC::IsFullSwap(int value) {
  m_isFullSwap = value;
  WriteFourBytes(m_guid, "IsFullSwap", static_cast<uint32_t>(value));
}

void CourseInfoC::SwapSize(unsigned long value) {
  m_swapFileSize = value;
  // The registry gets the low 32 bits, also where unsigned long is wider.
  WriteFourBytes(m_guid, "SwapFileSize", static_cast<uint32_t>(value));
}

char* CourseInfoC::GetGUIDFile(char* buffer, int size, const char* extension) const {
  // Looking for the folder in any letter case first keeps a second one from being made beside an
  // existing "courses" on a case-sensitive file system.
  const fs::path folder = OnDisk("Courses");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
  const std::string name = GuidText(m_guid) + "." + (extension ? extension : "");
  return CopyCut(platform::JoinPath(folder.string(), name), buffer, size);
}

char* CourseInfoC::GetSwapPath(char* buffer, int size) { return CopyCut(SwapFolder(), buffer, size); }

char* CourseInfoC::GetSwapFile(char* buffer, int size) const {
  const std::string folder = SwapFolder();
  // Stops here so that no file name is built on an empty folder.
  if (folder.empty()) return CopyCut("", buffer, size);
  return CopyCut(platform::JoinPath(folder, GuidText(m_guid) + ".swp"), buffer, size);
}

// A plain substring search: leading folders are allowed, but letter case and the forward slash
// must match, as in Golf/Oakridge/oakridge.mp3.
bool CourseInfoC::InHouseCourse() const {
  if (m_musicFile.empty()) return false;
  for (const char* music : kInHouseMusic)
    if (m_musicFile.find(music) != std::string::npos) return true;
  return false;
}

std::string CourseInfoC::GetDefaultsFile() const {
  std::string path = m_fileName;
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = path.find(".kqd");
  if (at == std::string::npos) return {};
  // Courses/Elm.KQD has become courses/elm.kqd by now and turns into courses/elm.ini.
  path.replace(at, 4, ".ini");
  // The lower-cased name need not be how the file is spelled on disk.
  return OnDisk(path).string();
}

// The fallback 1 stands for a missing ini name or key only. A key that is present but has no
// leading number gives 0, and 12abc gives 12.
int CourseInfoC::GetDefault(const char* key) const {
  const std::string file = GetDefaultsFile();
  if (file.empty()) return 1;
  const auto value = platform::ReadProfileString(file, "Conditions", key);
  if (!value) return 1;
  // As the platform's integer profile read: the leading number, 0 for none.
  return static_cast<int>(std::strtol(value->c_str(), nullptr, 10));
}

int CourseInfoC::GetDefaultSkydome() const { return GetDefault("Skydome"); }
int CourseInfoC::GetDefaultGreenCond() const { return GetDefault("GreenCond"); }
int CourseInfoC::GetDefaultRoughLength() const { return GetDefault("RoughLength"); }
int CourseInfoC::GetDefaultWindSpeed() const { return GetDefault("WindSpeed"); }

// ---- LibraryInfoC ------------------------------------------------------------

bool LibraryInfoC::Init(CourseRegEntry& entry, GUID guid) {
  // The inherited media strings and swap settings are not read for a library and stay as they
  // were.
  m_guid = guid;
  return ReadNameAndFile(entry);
}

bool LibraryInfoC::Init(GUID guid) {
  CourseRegEntry entry(guid, CatalogueBase(formats::kLibrariesCatalogue).c_str());
  return Init(entry, guid);
}
