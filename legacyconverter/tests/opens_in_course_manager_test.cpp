// The converted course as the game sees it: opened by the course data
// library's course manager with its libraries, which the catalogue must
// name and the converted library map must lead to.
#include <gtest/gtest.h>

#include <sstream>

#include "legacyconverter/convert/converter.h"
#include "testsupport/course/course_walk.h"
#include "testsupport/predecessor_fixture.h"

namespace {

using Sablemoor::ConverterC;

TEST(ConvertedCourse, OpensInTheCourseManagerWithItsLibraries) {
  testsupport::predecessor::ConverterWorld world(DXTEX_PATH, QUARRIN_PATH);
  ConverterC& converter = *ConverterC::GetConverter();
  ASSERT_EQ(converter.FillCourseList(), std::vector<std::string>{"Harrowgate Links"});
  ASSERT_TRUE(converter.CheckReferenceLibrary());
  ASSERT_TRUE(converter.ConvertCourse(converter.CourseNames().at("Harrowgate Links"), 0));
  const std::string converted =
      world.ProductString("Converted Library Map\\" + world.Old().libraryKey, "Greenhollow Lib");
  ConverterC::DeleteConverter();

  std::ostringstream account;
  ASSERT_TRUE(testsupport::PrintCourseThroughManager(world.Old().courseGuid, account)) << account.str();
  const std::string text = account.str();
  EXPECT_NE(text.find("Harrowgate Links (CNV) " + world.Old().courseKey), std::string::npos) << text;
  EXPECT_NE(text.find("\"Harrowgate (CNV)\" " + converted), std::string::npos) << text;
  EXPECT_NE(text.find("{D5E5986E-21DE-414A-9432-128D7B44AF20}"), std::string::npos) << text;
}

}  // namespace
