#include "converter/course_input/hole_script.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/archive_encoders.h"
#include "converter/state/conversion_tables.h"
#include "converter/course_input/tests/test_files.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using testing::Request;
using testing::WriteFile;

// An upper-case word whose line key is `key` (key >= 2 * 'A').
std::string WordWithKey(int key) {
  std::string word = "Z";
  int left = key - 2 * 'Z';
  while (left > 'Z' + 'A') {
    word += 'Z';
    left -= 'Z';
  }
  if (left > 'Z') {
    word += 'A';
    left -= 'A';
  }
  word += char(left);
  return word;
}

class HoleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConversionTables();
    SetTextureName(0, "row0");
    SetTextureName(1, "grass_texture.bmp");
    SetTextureName(2, "sand_texture.bmp");
    SetTextureName(3, "rough_texture.bmp");
    AppendTextureRow("oak");       // 64
    AppendTextureRow("pine");      // 65
    AppendTextureRow("sky01");     // 66
    AppendTextureRow("sky02");     // 67
    AppendTextureRow("sky04");     // 68
  }
  void TearDown() override { ResetConversionTables(); }

  // Writes a packed description and reads it.
  void Parse(const std::string& text, bool restricted = false, const char* name = "H01.hnf") {
    const testsupport::encoders::Bytes raw(text.begin(), text.end());
    const testsupport::encoders::Bytes packed = testsupport::encoders::PackLz(raw);
    ASSERT_TRUE(WriteFile(dir_ / name, std::string(packed.begin(), packed.end())));
    const ConvertRequest request = Request(dir_.path(), name);
    ParseHoleScript(&request, restricted);
  }

  void ClearUsed() {
    for (uint8_t& u : g_textureTable.used) u = 0;
  }

  testsupport::TempDir dir_{"hnf"};
};

TEST(LineKey, SumOfSignedCharactersPlusTheFirst) {
  EXPECT_EQ(LineKey("END"), kKeyEnd);
  EXPECT_EQ(LineKey("OBJECT"), kKeyObject);
  EXPECT_EQ(LineKey("TEXTURE"), kKeyTerrainTexture);
  EXPECT_EQ(LineKey("HORIZON"), kKeyPanorama);
  EXPECT_EQ(LineKey("TERRAIN"), kKeyFullOnly);
  EXPECT_EQ(LineKey("\xC0"), -128);
  for (int key : {kKeyObjectAlt, kKeyPanoramaAlt}) EXPECT_EQ(LineKey(WordWithKey(key)), key);
}

TEST_F(HoleScriptTest, TerrainTextureLines) {
  Parse("texture 1 grass\r\n"
        "TEXTURE 2 sand\r\n"
        "  TEXTURE 3 GRASS\r\n"   // row 1 already owned by type 1
        "TEXTURE 0 rough\r\n"     // types outside 1..16 are ignored
        "TEXTURE 17 rough\r\n"
        "TEXTURE 16\r\n"          // too few fields
        "TEXTURE 16 nothing\r\n");  // not in the table: row 0
  EXPECT_EQ(ObjectTextureRow(1), 1);
  EXPECT_EQ(ObjectTextureRow(2), 2);
  EXPECT_EQ(ObjectTextureRow(3), 1);
  EXPECT_EQ(ObjectTextureRow(16), 0);
  EXPECT_EQ(TerrainOwner(1), 1);
  EXPECT_EQ(TerrainOwner(2), 2);
  EXPECT_EQ(TerrainOwner(3), 0);
  EXPECT_EQ(TerrainOwner(0), 16);
  EXPECT_EQ(g_textureTable.used[3], 0);
  EXPECT_EQ(g_textureTable.used[1], 1);
  EXPECT_EQ(ObjectTextureRow(17), 0);
}

TEST_F(HoleScriptTest, TerrainTextureLinesWithANameWordFirst) {
  Parse("TEXTURE FAIRWAY 1 grass\r\n"
        "texture bunker 2 SAND\r\n"
        "TEXTURE ROUGH 3 grass\r\n"      // row 1 already owned by type 1
        "TEXTURE NONE 0 rough\r\n"       // types outside 1..16 are ignored in this form too
        "TEXTURE OTHER 17 rough\r\n"
        "TEXTURE WATER 5\r\n"            // too few fields
        "TEXTURE 16 WEEDS\r\n");         // neither form: a type, then no number
  EXPECT_EQ(ObjectTextureRow(1), 1);
  EXPECT_EQ(ObjectTextureRow(2), 2);
  EXPECT_EQ(ObjectTextureRow(3), 1);
  EXPECT_EQ(ObjectTextureRow(5), 0);
  EXPECT_EQ(ObjectTextureRow(16), 0);
  EXPECT_EQ(TerrainOwner(1), 1);
  EXPECT_EQ(TerrainOwner(2), 2);
  EXPECT_EQ(TerrainOwner(3), 0) << "rough is named only by ignored lines";
  EXPECT_EQ(g_textureTable.used[3], 0);
  EXPECT_EQ(ObjectTextureRow(0), 0);
  EXPECT_EQ(ObjectTextureRow(17), 0);

  // Where both forms read a valid line, the type right after the key word wins.
  Parse("TEXTURE 3 5 sand\r\n");
  EXPECT_EQ(ObjectTextureRow(3), 0) << "\"5_texture.bmp\" is not in the table";
  EXPECT_EQ(ObjectTextureRow(5), 0);
}

TEST_F(HoleScriptTest, ObjectLines) {
  g_objectTable[40].scale = 7.0f;
  g_objectTable[40].textureRow = 65;
  Parse("OBJECT TREE_0 oak.fsh 1.5\n"                 // 32: cut at the '.'
        "OBJECT TREE_1 C:\\art\\PINE.FSH 2 extra\n"   // 33: after the last backslash
        "OBJECT TREE_2 oak 3\n"                       // 34: plain name
        "object TREE_3 tree_0 4\n"                    // 35: keyword -> code 32's row
        "OBJECT TREE_4 TREE_35 5\n"                   // 36: code 67 has no texture
        "OBJECT TREE_8 null 9\n"                      // 40: cleared, scale kept
        "OBJECT 100 pine.x 0.25\n"                    // a numeric object code
        "OBJECT tree_5 oak 1\n"                       // keywords are case-sensitive: code 0
        "OBJECT TREE_6 oak\n"                         // three fields needed
        "OBJECT TREE_7 oak 1 extra more\n"            // words after the fourth are not read
        "OBJECT 300 oak 1\n"                          // outside the table
        "OBJECT -2 oak 1\n" +
        WordWithKey(kKeyObjectAlt) + " PIN_HOLE pine 6\n");
  EXPECT_EQ(ObjectTextureRow(32), 64);
  EXPECT_FLOAT_EQ(ObjectScale(32), 1.5f);
  EXPECT_EQ(ObjectTextureRow(33), 65);
  EXPECT_FLOAT_EQ(ObjectScale(33), 2.0f);
  EXPECT_EQ(ObjectTextureRow(34), 64);
  EXPECT_EQ(ObjectTextureRow(35), 64);
  EXPECT_FLOAT_EQ(ObjectScale(35), 4.0f);
  EXPECT_EQ(ObjectTextureRow(36), 0);
  EXPECT_FLOAT_EQ(ObjectScale(36), 5.0f);
  EXPECT_EQ(ObjectTextureRow(40), 0);
  EXPECT_FLOAT_EQ(ObjectScale(40), 7.0f);
  EXPECT_EQ(ObjectTextureRow(100), 65);
  EXPECT_FLOAT_EQ(ObjectScale(100), 0.25f);
  EXPECT_EQ(ObjectTextureRow(0), 64);
  EXPECT_EQ(ObjectTextureRow(38), 0);
  EXPECT_FLOAT_EQ(ObjectScale(38), 0.0f);
  EXPECT_EQ(ObjectTextureRow(39), 64);  // extra words after the fourth are not fields
  EXPECT_EQ(ObjectTextureRow(92), 65);
  EXPECT_FLOAT_EQ(ObjectScale(92), 6.0f);
}

TEST_F(HoleScriptTest, EndStopsTheDescriptionAndOtherKeysAreIgnored) {
  Parse("OBJECT TREE_0 oak 1\nTERRAIN 1 2 3\nSOMETHING 1 grass\n\n   \nEND\nOBJECT TREE_1 pine 1\n");
  EXPECT_EQ(ObjectTextureRow(32), 64);
  EXPECT_EQ(ObjectTextureRow(33), 0);
  // Without END every line is read, the last one without its line end too.
  Parse("OBJECT TREE_0 pine 1\nOBJECT TREE_1 oak 2", true);
  EXPECT_EQ(ObjectTextureRow(32), 65);
  EXPECT_EQ(ObjectTextureRow(33), 64);
}

TEST_F(HoleScriptTest, OnlyTheFirstPanoramaLineOfTheRunCounts) {
  g_textureTable.sizes[66] = {256, 128};
  Parse("HORIZON 1.0 2 sky 3.0 4.0\n", true);
  EXPECT_TRUE(g_panorama.seen);
  ASSERT_EQ(PanoramaCount(), 2);  // sky03 is missing: the list ends
  EXPECT_STREQ(g_panorama.names[0], "sky01");
  EXPECT_STREQ(g_panorama.names[1], "sky02");
  EXPECT_EQ(g_textureTable.used[66], 0);  // panorama images are not texture rows
  EXPECT_EQ(g_textureTable.used[67], 0);
  EXPECT_EQ(g_textureTable.used[68], 0);

  // A later description's panorama line, in either key, is ignored.
  Parse(WordWithKey(kKeyPanoramaAlt) + " 1.0 2 oak\nHORIZON 1.0 2 pine\n", true, "H02.hnf");
  EXPECT_EQ(PanoramaCount(), 2);
  EXPECT_EQ(g_textureTable.used[64], 0);
}

TEST_F(HoleScriptTest, PanoramaNamesAreTheRowsNames) {
  // The line's base name matches rows in any case; the panorama keeps the
  // names of the rows it found, as the image files are named.
  Parse("HORIZON 1.0 2 SKY 3.0 4.0\n", true);
  ASSERT_EQ(PanoramaCount(), 2);
  EXPECT_STREQ(g_panorama.names[0], "sky01");
  EXPECT_STREQ(g_panorama.names[1], "sky02");
}

TEST_F(HoleScriptTest, ScalesAreDecimalNumbersOnly) {
  // The scale field reads decimal numbers: "nan" and "inf" are no number
  // (three fields are missing), and "0x10" reads as 0 followed by a fourth
  // word "x10".
  g_objectTable[32].scale = 7.0f;
  g_objectTable[33].scale = 7.0f;
  Parse("OBJECT TREE_0 oak nan\n"
        "OBJECT TREE_1 oak inf\n"
        "OBJECT TREE_2 oak 0x10\n"
        "OBJECT TREE_3 oak -.5e1\n");
  EXPECT_EQ(ObjectTextureRow(32), 0);
  EXPECT_FLOAT_EQ(ObjectScale(32), 7.0f);
  EXPECT_EQ(ObjectTextureRow(33), 0);
  EXPECT_FLOAT_EQ(ObjectScale(33), 7.0f);
  EXPECT_EQ(ObjectTextureRow(34), 64);
  EXPECT_FLOAT_EQ(ObjectScale(34), 0.0f);
  EXPECT_FLOAT_EQ(ObjectScale(35), -5.0f);
}

TEST_F(HoleScriptTest, PanoramaLinesThatGiveNoNames) {
  // A first image that is missing leaves the table empty, and the line
  // still uses up the run's one panorama line.
  Parse("HORIZON 1 2 cloud\nHORIZON 1 2 sky\n");
  EXPECT_TRUE(g_panorama.seen);
  EXPECT_EQ(PanoramaCount(), 0);

  ResetConversionTables();
  Parse("HORIZON 1\n");  // too few fields
  EXPECT_TRUE(g_panorama.seen);
  EXPECT_EQ(PanoramaCount(), 0);

  // Names that would not fit the 16-byte panorama names end the list.
  ResetConversionTables();
  AppendTextureRow("abcdefghijklmn01");
  Parse("HORIZON 1 2 abcdefghijklmn\n");
  EXPECT_EQ(PanoramaCount(), 0);
}

TEST_F(HoleScriptTest, MissingOrUnpackedDescriptionsChangeNothing) {
  const ConvertRequest missing = Request(dir_.path(), "H09.hnf");
  ParseHoleScript(&missing, true);
  ASSERT_TRUE(WriteFile(dir_ / "H10.hnf", "OBJECT TREE_0 oak 1\nHORIZON 1 2 sky\n"));
  const ConvertRequest plain = Request(dir_.path(), "H10.hnf");
  ParseHoleScript(&plain, false);
  EXPECT_EQ(ObjectTextureRow(32), 0);
  EXPECT_FALSE(g_panorama.seen);
}

}  // namespace
}  // namespace holtmere
