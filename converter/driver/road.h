// The road of one old course (ConvertCourse) and the program's start-up.
#pragma once

#include <string>

#include "converter/state/convert_request.h"
#include "converter/driver/driver.h"

namespace holtmere {

// Unpacks "<folder>/<name>.viv" into the work folder: TEXTURES.FSH is
// written and split into BMP images; every other member becomes a texture
// row and a file, unless an earlier archive already brought a member of the
// same base name (that row is then marked used). A member that cannot be
// written ends the archive without keeping its rows.
bool ExtractVivArchive(ConvertRequest memberOfFolder);
// Why the last ExtractVivArchive failed.
const std::string& LastExtractError();

// The library description of the current tables.
LibraryIniDescription DescribeLibrary(const std::string& courseName, const std::string& outputFolder,
                                      const GUID& library);
// Writes <work folder>/lib.ini for {course name, output folder}.
bool WriteLibraryIni(ConvertRequest* nameAndFolder, const GUID* library);

// The whole road for the source folder in request->folder. True when the
// course file was written, its library registered and the course entered
// in the catalogue; otherwise Outcome() says why.
bool ConvertCourse(ConvertRequest* request);

// Stages of the road, reported as each begins (for measurements).
enum class RoadStage {
  kBindImageLibrary,
  kExtractArchives,
  kTextures,
  kCompressTextures,
  kBuildLibrary,
  kHoles,
  kWriteCourse,
  kCleanUp,
};
using RoadStageHook = void (*)(RoadStage stage);
RoadStageHook SetRoadStageHook(RoadStageHook hook);

// The program: Holtmere <course folder>. Writes the outcome text to
// standard error; 0 when the course was converted, 1 otherwise.
int HoltmereMain(int argc, char** argv);

}  // namespace holtmere
