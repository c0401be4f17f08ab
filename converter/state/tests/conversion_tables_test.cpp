/*
 * Checks the conversion tables through their functions and, where a state is awkward to reach, by
 * writing the globals directly. The fixture resets all tables around each test, so every test
 * starts from row count 64 and empty names and can state exact row numbers. The cases concentrate
 * on edges: the longest name, the last row or code, the row count as search limit, and the exact
 * bytes of the physics texts.
 */
#include "converter/state/conversion_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace holtmere {
namespace {

class ConversionTablesTest : public ::testing::Test {
 protected:
  // The tables are process-wide, so they are reset before a test as well as after it; neither
  // earlier nor later tests in the same program see leftovers.
  void SetUp() override { ResetConversionTables(); }
  void TearDown() override { ResetConversionTables(); }
};

TEST_F(ConversionTablesTest, StartState) {
  EXPECT_EQ(g_textureTable.rowCount, 64);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 0);
  EXPECT_FALSE(g_panorama.seen);
  EXPECT_EQ(PanoramaCount(), 0);
}

TEST_F(ConversionTablesTest, FindTextureNameMarksFirstEqualRowAndReportsRowZeroAsMiss) {
  ASSERT_TRUE(SetTextureName(0, "zero"));
  ASSERT_TRUE(SetTextureName(5, "grass_texture.bmp"));
  ASSERT_EQ(AppendTextureRow("Tree01"), 64);
  // Equal to row 64 apart from case, so the search below has two candidates and must mark only the
  // first.
  ASSERT_EQ(AppendTextureRow("TREE01"), 65);

  EXPECT_EQ(FindTextureName("GRASS_TEXTURE.BMP"), 5);
  EXPECT_EQ(g_textureTable.used[5], 1);
  EXPECT_EQ(FindTextureName("tree01"), 64);
  EXPECT_EQ(g_textureTable.used[64], 1);
  EXPECT_EQ(g_textureTable.used[65], 0);
  EXPECT_EQ(FindTextureName("missing"), 0);
  // The result is the same as for "missing"; only the used flag of row 0 shows that this name was
  // found.
  EXPECT_EQ(FindTextureName("ZERO"), 0);
  EXPECT_EQ(g_textureTable.used[0], 1);

  // Rows at or beyond the row count are not searched.
  g_textureTable.rowCount = 65;
  g_textureTable.used[64] = 0;
  EXPECT_EQ(FindTextureName("TREE01"), 64);
  // Naming a row does not raise the count: row 70 holds the text, but the search ends after row
  // 64.
  ASSERT_TRUE(SetTextureName(70, "beyond"));
  EXPECT_EQ(FindTextureName("beyond"), 0);
}

TEST_F(ConversionTablesTest, NamesThatDoNotFitAreRefused) {
  const std::string longest(23, 'a');
  EXPECT_TRUE(SetTextureName(3, longest.c_str()));
  EXPECT_EQ(std::string(TextureRowName(3)), longest);
  // 24 characters leave no room for the NUL in a 24-byte name, and the earlier name must survive
  // the refusal.
  EXPECT_FALSE(SetTextureName(3, (longest + "b").c_str()));
  EXPECT_EQ(std::string(TextureRowName(3)), longest);
  EXPECT_EQ(AppendTextureRow((longest + "b").c_str()), -1);
  EXPECT_EQ(g_textureTable.rowCount, 64);
  EXPECT_FALSE(SetTextureName(-1, "x"));
  EXPECT_FALSE(SetTextureName(TextureTable::kRows, "x"));

  // Set by hand to reach the full state without appending 1984 rows.
  g_textureTable.rowCount = TextureTable::kRows;
  EXPECT_EQ(AppendTextureRow("full"), -1);
}

TEST_F(ConversionTablesTest, RemoveTextureRowMovesLaterRowsDown) {
  ASSERT_EQ(AppendTextureRow("a"), 64);
  ASSERT_EQ(AppendTextureRow("b"), 65);
  ASSERT_EQ(AppendTextureRow("c"), 66);
  // Marks row 66 so that the test can see its flag and size move along with its name.
  g_textureTable.used[66] = 1;
  g_textureTable.sizes[66] = {32, 16};

  RemoveTextureRow(65);
  EXPECT_EQ(g_textureTable.rowCount, 66);
  EXPECT_STREQ(TextureRowName(64), "a");
  EXPECT_STREQ(TextureRowName(65), "c");
  EXPECT_EQ(g_textureTable.used[65], 1);
  EXPECT_EQ(TextureRowSize(65).width, 32);
  EXPECT_EQ(TextureRowSize(65).height, 16);
  // The vacated last row must be blank, not a second copy of "c".
  EXPECT_STREQ(TextureRowName(66), "");
  EXPECT_EQ(g_textureTable.used[66], 0);

  RemoveTextureRow(66);  // beyond the row count: nothing happens
  EXPECT_EQ(g_textureTable.rowCount, 66);
}

TEST_F(ConversionTablesTest, LookupObjectKeyword) {
  struct Case {
    const char* word;
    int code;
  } cases[] = {
      {"GALLERY_0", 16}, {"GALLERY_15", 31}, {"TREE_0", 32},      {"TREE_3", 35},
      {"TREE_35", 67},   {"PIN_FLAG1", 80},  {"PIN_FLAG3", 82},   {"PIN_FLAG4", 91},
      {"TEE_AIM_1", 83}, {"TEE_AIM_4", 86},  {"TEE_START_1", 87}, {"TEE_START_4", 90},
      {"PIN_HOLE", 92},  {"tree_3", 0},      {"TREE_36", 0},      {"42", 42},
      {"7abc", 7},       {"-3", -3},         {"abc", 0},          {"", 0},
  };
  // "tree_3" gives 0 because keywords are case-sensitive and the word has no leading digits. The
  // streamed word names the failing case.
  for (const Case& c : cases) EXPECT_EQ(LookupObjectKeyword(c.word), c.code) << c.word;

  // Every code appears once.
  bool seen[128] = {};
  for (const ObjectKeyword& k : ObjectKeywordTable) {
    // These range checks are ASSERTs because the code indexes seen next; a bad code ends the test
    // before it can reach outside the array.
    ASSERT_GE(k.code, 16);
    ASSERT_LE(k.code, 92);
    EXPECT_FALSE(seen[k.code]) << k.keyword;
    seen[k.code] = true;
  }
}

TEST_F(ConversionTablesTest, ObjectAndOwnerAccessorsStayInsideTheTables) {
  // The last valid index of each table is filled, so reading 127 or 63 must give the value and 128
  // or 64 must give 0.
  g_objectTable[127] = {9, 1.5f};
  g_terrainOwner[63] = 4;
  EXPECT_EQ(ObjectTextureRow(127), 9);
  EXPECT_FLOAT_EQ(ObjectScale(127), 1.5f);
  EXPECT_EQ(ObjectTextureRow(128), 0);
  EXPECT_EQ(ObjectTextureRow(-1), 0);
  EXPECT_EQ(ObjectScale(200), 0.0f);
  EXPECT_EQ(TerrainOwner(63), 4);
  EXPECT_EQ(TerrainOwner(64), 0);
}

TEST_F(ConversionTablesTest, TerrainPhysicsBlocks) {
  EXPECT_STREQ(TerrainPhysicsText[0], "");
  // Compares pointers, not text: the function must return the table's own block.
  EXPECT_EQ(TerrainPhysicsBlock(0), TerrainPhysicsText[6]);
  EXPECT_EQ(TerrainPhysicsBlock(16), TerrainPhysicsText[1]);
  EXPECT_EQ(TerrainPhysicsBlock(7), TerrainPhysicsText[7]);
  EXPECT_STREQ(TerrainPhysicsText[7],
               "Lie Text0=Green\r\n"
               "coefs0=0.975, 0.975, 0.07, 0.25, 0.7, 0.7, 0.375, 0.2, 36.0, 0.2\r\n"
               "lie0=2\r\ninfo0=4\r\nsound0=902\r\nDescription=Green\r\n");
  const std::string sand = TerrainPhysicsText[2];
  EXPECT_EQ(sand.find("Description=Bunker Sand\r\nNumLies=4\r\n\r\nLie Text0=Med Sand\r\n"), 0u);
  EXPECT_NE(sand.find("sound0=904\r\n\r\n\r\nLie Text1=Light Sand"), std::string::npos);
  EXPECT_NE(sand.find("info3=520\r\n\r\nsound3=904\r\n\r\n"), std::string::npos);
  // 14 characters are "sound3=904" (10) and two line ends, so the block closes with a blank line.
  EXPECT_EQ(sand.substr(sand.size() - 14), "sound3=904\r\n\r\n");
  // Every block ends its last line with CR LF, and no line end stands alone.
  for (int t = 1; t < kTerrainPhysicsTypes; ++t) {
    const std::string block = TerrainPhysicsText[t];
    // Without two characters the size - 2 below would wrap around and substr would throw.
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(block.substr(block.size() - 2), "\r\n") << t;
    for (size_t i = 0; i < block.size(); ++i) {
      if (block[i] == '\n') {
        EXPECT_EQ(block[i - 1], '\r') << t;
      }
    }
  }
  // Here the last 12 characters are "sound2=905" and one line end: unlike type 3, this block has
  // no closing blank line.
  EXPECT_EQ(std::string(TerrainPhysicsText[4]).substr(std::string(TerrainPhysicsText[4]).size() - 12),
            "sound2=905\r\n");
}

TEST_F(ConversionTablesTest, ClearTextureNamesKeepsCountsAndOtherTables) {
  AppendTextureRow("x");
  g_textureTable.used[64] = 1;
  g_textureTable.sizes[64] = {8, 8};
  g_textureTable.firstConvertedRow = 3;
  std::snprintf(g_panorama.names[0], sizeof g_panorama.names[0], "pan01");
  g_objectTable[5].textureRow = 64;
  // Everything set above differs from its start value, so the checks can tell what was cleared
  // from what was kept.
  ClearTextureNames();
  EXPECT_STREQ(TextureRowName(64), "");
  EXPECT_EQ(g_textureTable.used[64], 0);
  EXPECT_EQ(g_textureTable.rowCount, 65);
  EXPECT_EQ(g_textureTable.firstConvertedRow, 3);
  EXPECT_EQ(TextureRowSize(64).width, 8);
  EXPECT_EQ(PanoramaCount(), 0);
  EXPECT_EQ(g_objectTable[5].textureRow, 64);
}

}  // namespace
}  // namespace holtmere
