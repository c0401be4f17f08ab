// The synthetic sample course reads back through the old-course readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/state/conversion_tables.h"
#include "converter/course_input/course_description.h"
#include "converter/course_input/hole_script.h"
#include "converter/hole/hole_model.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/old_course_maker.h"

namespace holtmere {
namespace {

TEST(SampleCourse, ReadsBackThroughTheOldCourseReaders) {
  testsupport::TempDir dir("holtmere-sample");
  testsupport::oldcourse::OldCourseOptions options;
  options.width = 32;
  options.height = 64;
  // Hole 7 is left out on purpose, so the archive loop at the end accepts a failure for k = 7
  // alone and expects 17 loads.
  options.missingHoles = {7};
  testsupport::oldcourse::OldCourseContents contents;
  std::string error;
  ASSERT_TRUE(testsupport::oldcourse::MakeOldCourse(dir.path(), options, &contents, &error)) << error;

  // Both fields are fixed-size arrays, so snprintf cuts a text that is too long and still
  // terminates it.
  auto request = [&](const std::string& name) {
    ConvertRequest r{};
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    std::snprintf(r.folder, sizeof r.folder, "%s", dir.path().c_str());
    return r;
  };
  ConvertRequest description = request("Course.dat");
  char name[kCourseNameSize];
  ASSERT_TRUE(ReadCourseName(&description, name));
  EXPECT_STREQ(name, "Larkspur Downs 2001");

  // The arrays start uninitialised, so the defaults go in before the card is read. Nothing is
  // asserted on the read itself; the loop below is its check.
  int par[18], handicap[18];
  DefaultScoreCard(par, handicap);
  ConvertRequest card = request("scrcard.asc");
  ReadScoreCard(&card, par, handicap);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(par[i], contents.par[i]) << i;
    EXPECT_EQ(handicap[i], contents.handicap[i]) << i;
  }

  // Hole descriptions: terrain textures and object lines fill the tables.
  ResetConversionTables();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(SetTextureName(i, (contents.terrainImages[size_t(i)] + "_texture.bmp").c_str()));
  // Rows 0 to 7 hold the eight terrain images, so the converted rows begin at 8.
  g_textureTable.firstConvertedRow = 8;
  for (const char* t : {"oak", "pine", "flag", "bush", "pan01", "pan02", "pan03", "pan04"}) AppendTextureRow(t);
  for (int k = 1; k <= 18; ++k) {
    char file[16];
    // The precision in %.2d pads to two digits, giving H01.hnf to H18.hnf.
    std::snprintf(file, sizeof file, "H%.2d.hnf", k);
    ConvertRequest script = request(file);
    ParseHoleScript(&script, true);
  }
  EXPECT_EQ(std::string(TextureRowName(ObjectTextureRow(3))), "RGH_texture.bmp");
  EXPECT_EQ(std::string(TextureRowName(ObjectTextureRow(32))), "oak");
  EXPECT_EQ(std::string(TextureRowName(ObjectTextureRow(33))), "pine");
  EXPECT_EQ(std::string(TextureRowName(ObjectTextureRow(80))), "flag");
  EXPECT_FLOAT_EQ(ObjectScale(32), 1.0f) << "the line after END is not read";
  EXPECT_EQ(PanoramaCount(), 4);
  // The name bush is the fourth one appended, index 3, hence 64 + 3 = 67.
  EXPECT_EQ(g_textureTable.used[64 + 3], 0) << "bush is used by no hole";

  // Hole archives load, with several terrain types; hole 7 has none.
  SetDominantTerrainType(3);
  int loaded = 0;
  for (int k = 1; k <= 18; ++k) {
    char file[16];
    std::snprintf(file, sizeof file, "H%.2d.hbf", k);
    ConvertRequest archive = request(file);
    HoleModel hole;
    if (!hole.LoadHoleFile(&archive)) {
      // This line would not notice hole 7 loading after all; the count of 17 below would.
      EXPECT_EQ(k, 7) << hole.loadError();
      continue;
    }
    ++loaded;
    EXPECT_EQ(hole.width(), 32);
    EXPECT_EQ(hole.height(), 64);
    EXPECT_GT(hole.header().pins[0], 0);
    // The count includes the grid's frame as chain 0, so more than 4 needs at least four chains
    // besides it.
    EXPECT_GT(hole.chainCount(), 4) << "fairway, tee, green, fringe and bunker stand out";
  }
  EXPECT_EQ(loaded, 17);
  // The tables are global, so they are emptied again for whatever test runs next in this process.
  ResetConversionTables();
}

}  // namespace
}  // namespace holtmere
