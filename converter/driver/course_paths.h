// The paths of one conversion must fit the 256-byte folder record by which
// every file of the road is named (ConvertRequest::folder): a longer output
// folder or course file path would be cut in the library description and
// the catalogue while the course file is written under the whole path.
#pragma once

#include <string>

namespace holtmere {

// Whether a path fits the folder record with its terminating NUL.
bool FitsFolderRecord(const std::string& path);

// The first of the output folder and the course file path of a run that
// does not fit the folder record; "" when both fit.
std::string OversizedCoursePath(const std::string& installDir, const std::string& folderName,
                                const std::string& courseName);

// Refuses a run whose output folder or course file path does not fit, with
// a message on standard error, before anything is written. True when both
// fit or the install folder cannot be read (the road then stops on that).
bool CoursePathsFit(const std::string& folderName, const std::string& courseName);

}  // namespace holtmere
