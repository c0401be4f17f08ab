/*
 * Checks the length limit of output paths at its edge, where 255 characters fit and 256 do not, by
 * comparing the path that OversizedCoursePath returns with the expected one.
 */
#include "converter/driver/course_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace holtmere {
namespace {

TEST(CoursePaths, TheOutputFolderAndTheCourseFileMustFitTheFolderRecord) {
  // "<install>/courses/<folder>" and "<output>/<course name>.kqd".
  const std::string install = "/g";  // 2 characters
  // "/g/courses/" has 11 characters, so 244 letters make an output folder of exactly 255. The 17
  // below is "/g/courses/F/" (13) plus ".kqd" (4).
  const std::string fits(255 - std::string("/g/courses/").size(), 'f');
  struct Case {
    const char* what;
    std::string folder, name, oversized;
  } cases[] = {
      {"both short", "Pines", "Pines 2001", ""},
      {"output folder of 255 characters", fits, "", "/g/courses/" + fits + "/.kqd"},
      {"output folder of 256 characters", fits + "x", "N", "/g/courses/" + fits + "x"},
      {"course file of 255 characters", "F", std::string(255 - 17, 'n'), ""},
      {"course file of 256 characters", "F", std::string(256 - 17, 'n'),
       "/g/courses/F/" + std::string(256 - 17, 'n') + ".kqd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OversizedCoursePath(install, c.folder, c.name), c.oversized) << c.what;
  }
  EXPECT_TRUE(FitsFolderRecord(std::string(255, 'a')));
  EXPECT_FALSE(FitsFolderRecord(std::string(256, 'a')));
}

}  // namespace
}  // namespace holtmere
