// The conversion program's own road: the product key check, the course
// catalogue, the work and output folders, the archive extraction, the
// library description, the two outside tools, the clean-up and the outcome
// of a run.
//
// Paths are native: every "folder\name" of the old program is joined with
// '/'. The tools are <InstallDir>/bin/dxtex and <InstallDir>/bin/Quarrin,
// started with argument vectors.
#pragma once

#include <string>
#include <vector>

#include "converter/state/convert_request.h"
#include "platform/guid.h"

namespace holtmere {

using platform::GUID;

// ---- Outcome ----------------------------------------------------------------

enum OutcomeId {
  kOutcomeCaption = 23200,
  kOutcomeCompleted = 23201,
  kOutcomeError = 23202,
  kOutcomeNoAccess = 23203,
  kOutcomeConvertedTwice = 23204,
  kOutcomeUnsupported = 23205,
  kOutcomeNotACourse = 23206,
  kOutcomeNotInstalled = 23207,
};

// The process-wide outcome id of the run.
int Outcome();
void SetOutcome(int id);

// The text of an outcome id: from the resource chain when a module there
// carries it (Language, once loaded), else the program's own text.
std::string OutcomeText(int id);

// ---- Folders ------------------------------------------------------------------

// The text after the last '/' of a folder path (the whole text without one).
std::string FolderName(const std::string& folder);

// InstallDir of the product key, read by opening each key of the product
// key's path in turn. size: in, the buffer size; out, the bytes read. False
// when a key or the value is missing.
bool ReadInstallDir(char* out, unsigned long* size);
// The same as a string ("" when unreadable).
bool ReadInstallDir(std::string* out);

// "<install>/courses/vivfiles" and "<install>/courses/<folder name>".
std::string WorkFolder(const std::string& installDir);
std::string OutputFolder(const std::string& installDir, const std::string& folderName);

// "<output folder>/<course name>.kqd"; a '/' in the name becomes '_' so that
// the file stays inside the output folder.
std::string CourseFilePath(const std::string& outputFolder, const std::string& courseName);

// ---- Product key and catalogue ------------------------------------------------

enum class ProductKeyState { kWritable, kMissing, kNotWritable, kStoreError };

// Opens the product key and writes and deletes the value "Dummy" (4 zero
// bytes, REG_BINARY) to learn whether it may be written. kNotWritable is a
// refused access; any other failure of the store is kStoreError, with the
// registry code in *error.
ProductKeyState CheckProductKey(long* error = nullptr);

// Whether the course GUID is a complete entry under Courses of the product
// key (a Courses key that cannot be opened or created counts as converted).
bool IsCourseConverted(const GUID* course);

// Courses\{GUID} with Filename = "<folder>/<name>.kqd" and Name = <name>,
// both REG_SZ, of the request {course name, output folder}, written in one
// rewrite of the key's values so that the entry is complete or has none.
bool RegisterCourse(ConvertRequest* nameAndFolder, const GUID* course);

// Whether Libraries\{GUID} of the product key exists.
bool IsLibraryRegistered(const GUID* library);

// ---- Outside tools ------------------------------------------------------------

// dxtex DXT1 -b -m <work>/<row>.tga ... <work>/<panorama>.tga ...
std::vector<std::string> TextureCompressorCommand(const std::string& installDir, const std::string& workFolder,
                                                  const std::vector<std::string>& textures,
                                                  const std::vector<std::string>& panoramas);
// Quarrin <work>/lib.ini
std::vector<std::string> LibraryBuilderCommand(const std::string& installDir, const std::string& workFolder);

// Runs a tool and waits for it. False when it could not be started, was
// ended by a signal or exited with a non-zero status (the reason goes to
// standard error).
bool RunTool(const std::vector<std::string>& argv);

// ---- Library description ------------------------------------------------------

struct LibraryIniTexture {
  std::string name;
  bool bitmap = false;   // a row below the first converted row
  std::string physics;   // bitmap rows: the terrain physics block (CR LF lines)
};

struct LibraryIniDescription {
  std::vector<LibraryIniTexture> textures;
  std::string guid;  // registry string form
  std::string name;
  std::string temp;  // output folder
  std::vector<std::string> panoramas;
  double aspectRatio = 0.0;
  std::string bowlTexture;
  std::string dummyTexture;
};

// The description's bytes: CR LF line ends throughout.
std::string FormatLibraryIni(const LibraryIniDescription& description);
// Writes it anew at path; false when the file cannot be created or written.
bool WriteLibraryIniFile(const std::string& path, const LibraryIniDescription& description);

// ---- Safety of a run ------------------------------------------------------------

// Why a course folder name cannot be converted ("" when it can): a control
// character would start new lines of the library description, and a
// backslash is a folder separator to the library builder.
std::string UnsafeFolderNameReason(const std::string& folderName);
// The same for the course name, which is written into the description too.
std::string UnsafeCourseNameReason(const std::string& courseName);

// What the catalogue holds of a course.
enum class CatalogueState { kNotConverted, kConverted, kNoAccess, kStoreError };
struct CatalogueCheck {
  CatalogueState state = CatalogueState::kStoreError;
  long error = 0;  // registry code of a failure
};
// Looks the course up under Courses (created when missing). An entry that
// lacks Filename or Name was left by an interrupted run: it is removed and
// the course counts as not converted.
CatalogueCheck CheckCourseCatalogue(const GUID* course);

// Removes Libraries\{GUID} and the library file its Filename names.
void UnregisterLibrary(const GUID* library);

// Why InstallDir cannot be read: the product key or value missing (nothing
// else to say: not installed) or the value too long for the 256-character
// buffer, or the store failing. "" when it is missing.
std::string InstallDirProblem();

// An exclusive lock on the work folder of one install for the whole run
// (flock on "<install>/courses/vivfiles.lock"). A second run waits for it,
// saying so on standard error.
class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;
  // False with the reason on standard error when the lock file cannot be made.
  bool Acquire(const std::string& installDir);

 private:
  int fd_ = -1;
};

// ---- Work folder ----------------------------------------------------------------

// Deletes every file of the work folder (failures ignored) and the folder.
void CleanWorkFolder(const std::string& workFolder);

}  // namespace holtmere
