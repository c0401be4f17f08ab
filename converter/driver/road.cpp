// ConvertCourse: the fixed road of one old course, from its description to
// the registered course file, and the extraction of its texture archives.
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "converter/archive/archive_files.h"
#include "converter/state/conversion_tables.h"
#include "converter/course_input/course_description.h"
#include "converter/course_input/hole_script.h"
#include "converter/driver/course_paths.h"
#include "converter/driver/driver.h"
#include "converter/driver/missing_textures.h"
#include "converter/driver/road.h"
#include "converter/hole/hole_model.h"
#include "converter/image/fsh_textures.h"
#include "converter/imagelib/image_library.h"
#include "outside/compiler/compiler.h"
#include "outside/utils/guid_utils.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace holtmere {

namespace fs = std::filesystem;

namespace {

void SetName(ConvertRequest* request, const std::string& name) {
  std::snprintf(request->name, sizeof request->name, "%s", name.c_str());
}
void SetFolder(ConvertRequest* request, const std::string& folder) {
  std::snprintf(request->folder, sizeof request->folder, "%s", folder.c_str());
}
ConvertRequest Request(const std::string& name, const std::string& folder) {
  ConvertRequest r{};
  SetName(&r, name);
  SetFolder(&r, folder);
  return r;
}
std::string NameOf(const ConvertRequest& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }
std::string FolderOf(const ConvertRequest& r) {
  return std::string(r.folder, strnlen(r.folder, sizeof r.folder));
}

std::string CutAtFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

// A member name that can be written as a file of the work folder and names
// a texture: no folder part, no control characters, and a base name before
// its first '.' (which also rules out "." and "..").
bool IsPlainMemberName(const char* name) {
  if (!*name || *name == '.') return false;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
  return true;
}

bool WriteNewFile(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

std::string HoleFileName(int hole, const char* extension) {
  char name[16];
  std::snprintf(name, sizeof name, "H%.2d.%s", hole, extension);
  return name;
}

// Empties the work folder and unbinds the image library when the road ends,
// whichever way it ends. A road that ends before the course is registered
// also takes back what it made after the library builder ran: the library's
// registration and file and the course file, so that the catalogue never
// holds a library without its course.
class RoadCleanup {
 public:
  ~RoadCleanup() {
    if (!committed) {
      if (libraryBuilt) UnregisterLibrary(&library);
      std::error_code ec;
      if (!courseFile.empty()) fs::remove(courseFile, ec);
      if (!outputFolder.empty() && fs::is_empty(outputFolder, ec)) fs::remove(outputFolder, ec);
    }
    if (!workFolder.empty()) CleanWorkFolder(workFolder);
    if (imageLibraryBound) UnbindImageLibrary();
  }
  std::string workFolder;
  bool imageLibraryBound = false;
  bool libraryBuilt = false;
  GUID library{};
  std::string outputFolder;
  std::string courseFile;
  bool committed = false;
};

std::string g_extractError;

// Prints why the course cannot go on and returns false.
bool Refuse(const std::string& why) {
  std::fprintf(stderr, "Holtmere: %s\n", why.c_str());
  return false;
}

// The names written into the library description must not change its lines.
bool CheckDescriptionNames(const std::string& folderName, const std::string& courseName) {
  if (const std::string why = UnsafeFolderNameReason(folderName); !why.empty())
    return Refuse("the course folder name \"" + folderName + "\" cannot be converted: " + why +
                  "; rename the folder and convert again");
  if (const std::string why = UnsafeCourseNameReason(courseName); !why.empty())
    return Refuse("the course name in Course.dat cannot be converted: " + why);
  return true;
}

// Looks the course up in the catalogue and sets the outcome when it cannot go on.
bool CheckNotConverted(const GUID& course) {
  const CatalogueCheck check = CheckCourseCatalogue(&course);
  switch (check.state) {
    case CatalogueState::kNotConverted:
      return true;
    case CatalogueState::kConverted:
      SetOutcome(kOutcomeConvertedTwice);
      return false;
    case CatalogueState::kNoAccess:
      SetOutcome(kOutcomeNoAccess);
      return Refuse(std::string("the course catalogue cannot be written: ") + platform::RegistryErrorText(check.error));
    case CatalogueState::kStoreError:
      break;
  }
  SetOutcome(kOutcomeError);
  return Refuse(std::string("the course catalogue cannot be read: ") + platform::RegistryErrorText(check.error));
}

RoadStageHook g_stageHook = nullptr;
void Stage(RoadStage stage) {
  if (g_stageHook) g_stageHook(stage);
}

}  // namespace

RoadStageHook SetRoadStageHook(RoadStageHook hook) {
  RoadStageHook old = g_stageHook;
  g_stageHook = hook;
  return old;
}

bool ExtractVivArchive(ConvertRequest memberOfFolder) {
  g_extractError.clear();
  std::string install;
  if (!ReadInstallDir(&install)) {
    g_extractError = "the install folder cannot be read";
    return false;
  }
  const std::string work = WorkFolder(install);
  std::error_code ec;
  fs::create_directories(work, ec);

  ConvertRequest archive = memberOfFolder;
  SetName(&archive, NameOf(memberOfFolder) + ".viv");
  if (!OpenArchive(&archive)) {
    g_extractError = LastArchiveError();
    return false;
  }

  TextureTable& table = g_textureTable;
  const int before = table.rowCount;  // rows appended here are not searched until the archive is done
  int next = before;
  bool ok = true;
  const int members = CurrentArchiveMemberCount();
  for (int index = 0; index < members && ok; ++index) {
    char member[256];
    if (!CurrentArchiveMemberName(index, member, sizeof member) || !IsPlainMemberName(member)) continue;
    void* data = nullptr;
    int size = 0;
    if (!LoadFileData(member, &data, &size)) {
      ok = false;
      break;
    }
    const std::string path = platform::JoinPath(work, member);
    std::string upper = member;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TEXTURES.FSH") {
      ok = WriteNewFile(path, data, static_cast<size_t>(size));
      if (ok) ExtractFshTextures(static_cast<const uint8_t*>(data), static_cast<size_t>(size), work);
    } else {
      const std::string texture = CutAtFirstDot(member);
      if (FindTextureName(texture.c_str()) != 0) {
        // An earlier archive brought this texture: it stays, now marked used.
      } else if (next < TextureTable::kRows && SetTextureName(next, texture.c_str())) {
        table.used[next] = 0;
        table.sizes[next] = SizeRecord{};
        ++next;
        ok = WriteNewFile(path, data, static_cast<size_t>(size));
      }
      // A name that does not fit a row could never be referenced: not written.
    }
    std::free(data);
  }
  if (ok) table.rowCount = next;  // a failed archive keeps none of its rows
  else g_extractError = "a member could not be loaded or written to the work folder";
  CloseArchive();
  return ok;
}

const std::string& LastExtractError() { return g_extractError; }

LibraryIniDescription DescribeLibrary(const std::string& courseName, const std::string& outputFolder,
                                      const GUID& library) {
  const TextureTable& table = g_textureTable;
  LibraryIniDescription d;
  for (int row = 0; row < table.rowCount; ++row) {
    LibraryIniTexture t;
    t.name = TextureRowName(row);
    t.bitmap = row < table.firstConvertedRow;
    if (t.bitmap) t.physics = TerrainPhysicsBlock(TerrainOwner(row));
    d.textures.push_back(std::move(t));
  }
  d.guid = CGUIDUtils::StringFromGUID(library);
  d.name = courseName;
  d.temp = outputFolder;
  for (int i = 0; i < PanoramaCount(); ++i) d.panoramas.push_back(g_panorama.names[i]);
  // Without a converted panorama image the panels keep a square shape.
  const SizeRecord& pano = g_panorama.size;
  d.aspectRatio = pano.width > 0 ? static_cast<double>(pano.height) / pano.width : 1.0;
  const int dominant = DominantTerrainType();
  d.bowlTexture = TextureRowName(ObjectTextureRow(dominant));
  d.dummyTexture = TextureRowName(ObjectTextureRow(dominant < 2 ? dominant + 1 : dominant - 1));
  return d;
}

bool WriteLibraryIni(ConvertRequest* nameAndFolder, const GUID* library) {
  std::string install;
  if (!ReadInstallDir(&install)) return false;
  const LibraryIniDescription d = DescribeLibrary(NameOf(*nameAndFolder), FolderOf(*nameAndFolder), *library);
  return WriteLibraryIniFile(platform::JoinPath(WorkFolder(install), "lib.ini"), d);
}

bool ConvertCourse(ConvertRequest* request) {
  SetOutcome(kOutcomeError);
  const std::string source = FolderOf(*request);

  // 1-2: name and identities from the course description.
  ConvertRequest description = Request("Course.dat", source);
  char courseNameBuffer[kCourseNameSize] = {};
  if (!ReadCourseName(&description, courseNameBuffer)) {
    SetOutcome(kOutcomeNotACourse);
    const std::string path = platform::JoinPath(source, "Course.dat");
    const fs::path found = platform::ResolveCaseInsensitive(path).value_or(fs::path(path));
    return Refuse(path + ": " + platform::DescribeUnreadableFile(found));
  }
  GUID course{}, library{};
  if (!MakeCourseGuids(&description, &course, &library)) {
    SetOutcome(kOutcomeNotACourse);
    return false;
  }
  // The name travels in the 64-byte name of a request: cut it to fit there,
  // so that the file, its catalogue entry and the library all agree.
  std::string courseName(courseNameBuffer, strnlen(courseNameBuffer, sizeof(ConvertRequest::name) - 1));

  // 3-4.
  const std::string folderName = FolderName(source);
  SetName(request, folderName);
  if (!CheckDescriptionNames(folderName, courseName)) return false;
  if (!CoursePathsFit(folderName, courseName)) return false;
  // One run at a time uses an install's work folder; the catalogue is looked
  // at under the lock so that two runs of one course cannot both convert it.
  WorkFolderLock workLock;
  if (std::string lockInstall; ReadInstallDir(&lockInstall) && !workLock.Acquire(lockInstall)) return false;
  if (!CheckNotConverted(course)) return false;

  // 5: image library, tables, score card.
  Stage(RoadStage::kBindImageLibrary);
  RoadCleanup cleanup;
  if (!BindImageLibrary()) return false;
  cleanup.imageLibraryBound = true;
  ClearTextureNames();
  int par[kHoleCount], handicap[kHoleCount];
  DefaultScoreCard(par, handicap);
  ConvertRequest card = Request("scrcard.asc", source);
  ReadScoreCard(&card, par, handicap);

  // 6: archives into the work folder.
  Stage(RoadStage::kExtractArchives);
  {
    std::string install;
    if (ReadInstallDir(&install)) cleanup.workFolder = WorkFolder(install);
  }
  for (const platform::FoundFile& file : platform::FindFiles(source, "*.viv")) {
    if (file.is_directory) continue;
    if (!ExtractVivArchive(Request(CutAtFirstDot(file.name), source)))
      std::fprintf(stderr, "Holtmere: archive %s skipped: %s\n", file.name.c_str(), LastExtractError().c_str());
  }

  // 7: install, output folder and course file path.
  std::string install;
  if (!ReadInstallDir(&install)) {
    if (const std::string why = InstallDirProblem(); !why.empty()) return Refuse(why);
    SetOutcome(kOutcomeNotInstalled);
    return false;
  }
  const std::string work = WorkFolder(install);
  cleanup.workFolder = work;
  const std::string output = OutputFolder(install, folderName);
  if (output == work) {
    // The clean-up empties the work folder: the course file would not survive it.
    std::fprintf(stderr, "Holtmere: a course folder named %s cannot be converted\n", folderName.c_str());
    return false;
  }
  std::error_code ec;
  if (!fs::exists(output, ec)) cleanup.outputFolder = output;  // made by this run: taken back when it fails
  fs::create_directories(output, ec);
  const std::string coursePath = CourseFilePath(output, courseName);

  // 8: which textures are used; drop the others; prepare and compress.
  Stage(RoadStage::kTextures);
  for (int k = 1; k <= kHoleCount; ++k) {
    ConvertRequest script = Request(HoleFileName(k, "hnf"), source);
    ParseHoleScript(&script, true);
  }
  TextureTable& table = g_textureTable;
  for (int row = table.firstConvertedRow; row < table.rowCount;) {
    if (!table.used[row]) RemoveTextureRow(row);
    else ++row;
  }
  PrepareTextures(work);
  std::vector<std::string> textures, panoramas;
  for (int row = table.firstConvertedRow; row < table.rowCount; ++row) textures.push_back(TextureRowName(row));
  for (int i = 0; i < PanoramaCount(); ++i) panoramas.push_back(g_panorama.names[i]);
  Stage(RoadStage::kCompressTextures);
  if (!RunTextureCompressor(TextureCompressorCommand(install, work, textures, panoramas))) return false;
  ReportMissingTextures(MissingCompressedTextures(work, textures, panoramas));

  // 9-10: library description and the library builder.
  Stage(RoadStage::kBuildLibrary);
  ConvertRequest nameAndOutput = Request(courseName, output);
  if (!WriteLibraryIni(&nameAndOutput, &library)) return false;
  cleanup.library = library;
  cleanup.libraryBuilt = true;
  if (!RunTool(LibraryBuilderCommand(install, work))) return false;
  if (!IsLibraryRegistered(&library)) {
    std::fprintf(stderr, "Holtmere: the library %s was not registered\n",
                 CGUIDUtils::StringFromGUID(library).c_str());
    return false;
  }

  // 11-12: the course compiler and the holes.
  Stage(RoadStage::kHoles);
  std::string compilerName = courseName;
  auto compiler = std::make_unique<GameCompiler>(&course, 0.0f, 0.0f, 129600.0f, 129600.0f,
                                                 compilerName.c_str(), 2000);
  gfx::D3DVECTOR light{0.0f, -std::sqrt(2.0f), std::sqrt(2.0f)};
  compiler->InitLightVector(light);
  int holesLoaded = 0;
  for (int k = 1; k <= kHoleCount; ++k) {
    auto hole = std::make_unique<HoleModel>();
    ConvertRequest script = Request(HoleFileName(k, "hnf"), source);
    ParseHoleScript(&script, false);
    ConvertRequest archive = Request(HoleFileName(k, "hbf"), source);
    if (hole->LoadHoleFile(&archive)) {
      hole->EmitHole(compiler.get(), k - 1, library, par[k - 1], handicap[k - 1]);
      hole->Empty();
      ++holesLoaded;
    } else {
      std::fprintf(stderr, "Holtmere: hole %d skipped: %s\n", k, hole->loadError().c_str());
    }
  }
  // The course data library refuses a course without holes.
  if (holesLoaded == 0) return Refuse("no hole of the course could be loaded; nothing is registered");

  // 13-14: panorama, the course file, the catalogue entry.
  Stage(RoadStage::kWriteCourse);
  compiler->AddPanorama(&library);
  cleanup.courseFile = coursePath;
  if (!compiler->Write(coursePath.c_str(), nullptr)) {
    std::fprintf(stderr, "Holtmere: the course file %s was not written\n", coursePath.c_str());
    return false;
  }
  ConvertRequest registration = Request(courseName, output);
  if (!RegisterCourse(&registration, &course)) {
    std::fprintf(stderr, "Holtmere: the course could not be registered\n");
    return false;
  }

  // 15: the clean-up runs as `cleanup` goes out of scope.
  cleanup.committed = true;
  Stage(RoadStage::kCleanUp);
  SetOutcome(kOutcomeCompleted);
  return true;
}

}  // namespace holtmere
