/*
 * Takes chosen predecessor courses from their registry entries to registered course files.
 * FillCourseList builds the name-to-subkey map that ConvertSelected looks names up in, so it has
 * to run first. ConvertSelected checks the reference library once, then empties the record maps
 * before each course. ConvertCourse locates the files and lets LibraryConverterC fill those maps
 * through the Add methods; CompileCourse then reads them to rewrite the course's references. The
 * dialog pointer is atomic and doubles as the busy flag.
 */
#include "legacyconverter/convert/converter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "formats/course/header_block.h"
#include "legacyconverter/convert/library_converter.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/message_box.h"

namespace fs = std::filesystem;

namespace Sablemoor {

namespace {

// Made by the first GetConverter call and owned here until DeleteConverter. After a deletion the
// next GetConverter call makes a new converter with empty maps.
ConverterC* g_Converter = nullptr;

constexpr uint32_t kSpecialTextureBit = 0x200;

int Ask(const std::string& text, uint32_t type) {
  return platform::MessageBox(nullptr, text.c_str(), kMessageCaption, type);
}

void Tell(const std::string& text) { Ask(text, platform::MB_OK); }

// "X.crs" -> "X.kqd" for every ".crs" (letter case kept as it is).
std::string OutputName(std::string name) {
  // The search starts over after each replacement and still ends, because ".kqd" cannot form
  // another ".crs". The match is case-sensitive: "A.crs" becomes "A.kqd", while "A.CRS" stays as
  // it is.
  for (size_t at; (at = name.find(".crs")) != std::string::npos;) name.replace(at, 4, ".kqd");
  return name;
}

}  // namespace

bool GuidStringLess::operator()(const GUID& a, const GUID& b) const {
  return CGUIDUtils::StringFromGUID(a) < CGUIDUtils::StringFromGUID(b);
}

// Each create_directory call makes one level only, so Courses has to come before its subfolder.
// Errors go into ec and are not reported here; the path is returned even when a folder could not
// be made.
std::string GetConvertedFolder() {
  const std::string install = GetInstallDir();
  if (install.empty()) return {};
  std::error_code ec;
  const std::string courses = install + "/Courses";
  fs::create_directory(courses, ec);
  const std::string converted = courses + "/Qel Converted";
  fs::create_directory(converted, ec);
  return converted;
}

ConverterC* ConverterC::GetConverter() {
  if (!g_Converter) g_Converter = new ConverterC;
  return g_Converter;
}

void ConverterC::DeleteConverter() {
  delete g_Converter;
  g_Converter = nullptr;
}

void ConverterC::SetStatus(const std::string& text) {
  // The pointer is loaded once, so the test and the call use the same dialog even if another
  // thread clears the member in between. Without a dialog the text is dropped.
  if (ConverterDialog* dialog = m_BusyDialog.load()) dialog->SetStatus(text);
}

std::vector<std::string> ConverterC::FillCourseList() {
  m_CourseNames.clear();
  std::vector<std::string> list;
  CRegistry courses(platform::HKEY_LOCAL_MACHINE, kPredecessorKey, "Courses");
  std::vector<std::string> keys;
  if (!courses.KeyExists() || !courses.EnumKeys(keys)) return list;
  for (const std::string& key : keys) {
    CRegistry entry(platform::HKEY_LOCAL_MACHINE, kPredecessorCourses, key.c_str());
    std::string name;
    // An entry without a Name is left out of both the list and the map.
    if (!entry.GetString("Name", name)) continue;
    list.push_back(name);
    // The list keeps a repeated name twice, but the map holds one subkey for it, the one
    // enumerated last.
    m_CourseNames[name] = key;
  }
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return platform::NameLess(a, b); });
  return list;
}

// A name that is not in the map becomes an empty subkey, which ConvertCourse rejects. The result
// of one course is not looked at, so the remaining courses are still tried.
void ConverterC::ConvertSelected(const std::vector<std::string>& selected) {
  if (CheckReferenceLibrary()) {
    for (const std::string& text : selected) {
      ClearMaps();
      const auto found = m_CourseNames.find(text);
      ConvertCourse(found == m_CourseNames.end() ? std::string() : found->second, 0);
    }
  }
  ConverterDialog* dialog = m_BusyDialog.load();
  if (dialog) dialog->SetStatus("");
  // The member is cleared before UpdateButtons is called, so IsBusy already answers false when the
  // dialog refreshes its buttons.
  m_BusyDialog = nullptr;
  if (dialog) dialog->UpdateButtons();
}

// Besides checking, this stores the library's GUID and the special texture's index, which
// AddPolyObject later puts in place of marked textures. It also returns false, without a message,
// when no texture section has the bit set.
bool ConverterC::CheckReferenceLibrary() {
  CRegistry entry(platform::HKEY_LOCAL_MACHINE, "Libraries");
  entry.OpenKey(kReferenceLibraryGuid);
  std::string file;
  std::error_code ec;
  if (!entry.GetString("FileName", file) || !fs::is_regular_file(file, ec)) {
    Tell("The Greenhollow 2003 version of Kessbay library must be installed before courses can be converted.");
    return false;
  }
  formats::ContainerFile library;
  std::string why;
  if (!library.Open(file, &why)) {
    Tell("The Greenhollow 2003 version of Kessbay library cannot be read: " + why + ".");
    return false;
  }
  const formats::CourseHeaderBlock& block = library.Block();
  m_ReferenceLibrary = block.Header().GetId();
  // Reset first, so that an index from an earlier check does not survive. The first match wins:
  // with the bit set on textures 3 and 7, the result is 3.
  m_SpecialTexture = -1;
  for (int i = 0; i < block.Header().numTextures; ++i) {
    const tagTerrainInfoSection* section = block.Section(i);
    if (section && (section->renderProps & kSpecialTextureBit)) {
      m_SpecialTexture = i;
      break;
    }
  }
  return m_SpecialTexture >= 0;
}

// The Add methods use emplace, which keeps an existing entry, so records left from an earlier
// course would win over new ones. The course names stay, as they belong to the list.
void ConverterC::ClearMaps() {
  m_LibraryMap.clear();
  m_TextureRecords.clear();
  m_ObjectRecords.clear();
}

// The course file, the catalogued libraries and the output folder are checked before anything is
// converted, so a refusal up to that point leaves no library half done.
bool ConverterC::ConvertCourse(const std::string& subkey, int) {
  CRegistry key(platform::HKEY_LOCAL_MACHINE, kPredecessorCourses, subkey.c_str());
  std::string courseFile;
  if (subkey.empty() || !key.KeyExists() || !key.GetString("Filename", courseFile)) return false;
  std::optional<fs::path> found;
  // The path is resolved again after each OK, so a disc put in meanwhile is found. Cancel is the
  // way out of the loop.
  while (!(found = platform::ResolveCaseInsensitive(courseFile)) || !fs::is_regular_file(*found)) {
    if (Ask("Please put in the CD that contains this course.", platform::MB_OKCANCEL) != platform::IDOK) {
      Tell("Please re-install this course using the Qel Championship Golf Course Manager.");
      return false;
    }
  }
  CRegistry libraries(platform::HKEY_LOCAL_MACHINE, kPredecessorKey, "Libraries");
  std::vector<std::string> libraryKeys;
  libraries.EnumKeys(libraryKeys);
  // Every catalogued library that has a Filename must be present, not just those the course refers
  // to.
  for (const std::string& library : libraryKeys) {
    CRegistry entry(platform::HKEY_LOCAL_MACHINE, kPredecessorLibraries, library.c_str());
    std::string file;
    if (!entry.GetString("Filename", file)) continue;
    std::optional<fs::path> libraryFile;
    while (!(libraryFile = platform::ResolveCaseInsensitive(file)) || !fs::is_regular_file(*libraryFile))
      if (Ask("Can't find library <" + file + ">.  Please make sure it's available.", platform::MB_OKCANCEL) !=
          platform::IDOK)
        return false;
  }
  const std::string folder = GetConvertedFolder();
  if (folder.empty()) {
    Tell("The Greenhollow 2003 install folder is not set; nothing was converted.");
    return false;
  }
  const std::string output = folder + "/" + OutputName(found->filename().string());

  auto course = std::make_unique<OldCourseManagerC>(nullptr);
  if (!course->Init(found->string().c_str())) {
    Tell("Can't convert the course file <" + found->string() + ">: " + course->GetError() + ".");
    return false;
  }
  // Borrowed from the local unique_ptr for CompileCourse and WriteCoursePicture, and cleared again
  // before the course is destroyed.
  m_CurrentCourse = course.get();
  const tagCourse& header = course->HeaderBlock().Header();
  // The name may fill its field without a terminator, so its length is bounded by the field size.
  const std::string name(header.name, strnlen(header.name, sizeof header.name));
  std::string why;
  bool converted = false;
  {
    // The block ends the library converter's life here: its destructor removes the temporary
    // folder while the course, whose libraries it points to, still exists.
    LibraryConverterC libraryConverter(*this);
    if (libraryConverter.ConvertLibraries(*course, &why)) {
      SetStatus("Converting Course '" + name + "'...");
      converted = CompileCourse(output.c_str(), &why);
    }
  }
  // Has to follow CompileCourse, which registers the course with an empty Picture value; the other
  // way round the picture's path would be wiped. It also needs m_CurrentCourse for the GUID of the
  // entry.
  if (converted) WriteCoursePicture(subkey);
  m_CurrentCourse = nullptr;
  if (!converted) {
    Tell("Can't convert '" + name + "': " + why + ".");
    return false;
  }
  Tell("Done converting '" + name + "'.  Converter will now exit.");
  if (ConverterDialog* dialog = m_BusyDialog.load()) dialog->SetExitFlag();
  return true;
}

void ConverterC::RegisterConvertedCourse(const char* path, const GUID* course, const std::string& name) {
  CRegistry entry(platform::HKEY_LOCAL_MACHINE, "Courses");
  entry.OpenKey(CGUIDUtils::StringFromGUID(*course).c_str());
  entry.SetString("Name", name.c_str());
  entry.SetString("Filename", path);
  entry.SetString("AVI", "");
  entry.SetString("Music", "");
  entry.SetString("Picture", "");
}

void ConverterC::AddLibraryMapping(const GUID& predecessor, const GUID& converted) {
  m_LibraryMap.emplace(predecessor, converted);
}

// The first record for a predecessor object stays; a second one with the same key is ignored.
void ConverterC::AddObjectRecord(const GUID& predecessor, int object, const GUID& converted, int convertedIndex,
                                 float scale, short width, short height, float ratio) {
  m_ObjectRecords.emplace(Utils::CLibObjInfo(predecessor, object),
                          LibraryItemRecord{Utils::CLibObjInfo(converted, convertedIndex), scale, ratio, width, height});
}

// A texture keeps its index in the converted library, whereas objects are moved behind the
// textures. Ratio and size stay 0 because they are kept for objects only.
void ConverterC::AddTextureRecord(const GUID& predecessor, const GUID& converted, int texture, float scale) {
  m_TextureRecords.emplace(Utils::CLibObjInfo(predecessor, texture),
                           LibraryItemRecord{Utils::CLibObjInfo(converted, texture), scale, 0.0f, 0, 0});
}

}  // namespace Sablemoor
