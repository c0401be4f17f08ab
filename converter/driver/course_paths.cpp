/*
 * Builds a run's output folder and course file path from the install folder and measures both, so
 * that a run with an oversized path can be refused.
 */
#include "converter/driver/course_paths.h"

#include <cstdio>

#include "converter/driver/driver.h"
#include "converter/state/convert_request.h"

namespace holtmere {

// The strict comparison keeps one byte for the NUL: 255 characters fit a 256-byte record, 256 do
// not.
bool FitsFolderRecord(const std::string& path) { return path.size() < sizeof(ConvertRequest::folder); }

std::string OversizedCoursePath(const std::string& installDir, const std::string& folderName,
                                const std::string& courseName) {
  const std::string output = OutputFolder(installDir, folderName);
  if (!FitsFolderRecord(output)) return output;
  const std::string courseFile = CourseFilePath(output, courseName);
  if (!FitsFolderRecord(courseFile)) return courseFile;
  return {};
}

bool CoursePathsFit(const std::string& folderName, const std::string& courseName) {
  std::string install;
  if (!ReadInstallDir(&install)) return true;
  const std::string oversized = OversizedCoursePath(install, folderName, courseName);
  // An oversized path is never empty, so "" can only mean that both fit.
  if (oversized.empty()) return true;
  std::fprintf(stderr, "Holtmere: the path %s is longer than the %zu characters a folder path may have\n",
               oversized.c_str(), sizeof(ConvertRequest::folder) - 1);
  return false;
}

}  // namespace holtmere
