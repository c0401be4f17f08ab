// Glyph fonts rasterised from DejaVu Sans over the reference device, their
// glyph font files, and finding records.
#include "prismor/d3d_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formats/font/glyph_font_file.h"
#include "testsupport/file_io.h"
#include "testsupport/render/glyph_fonts.h"
#include "testsupport/render/reference_renderer.h"

// Opens the record list and the closest-record search to the tests. The search takes a plain char
// pointer, and the const_cast lets string literals through, which holds only as long as the search
// does not write to the name.
struct CD3DFontTestAccess {
  static std::list<FarrowbyFont*>& List() { return CD3DFont::m_FontList; }
  static FarrowbyFont* Closest(const char* face, int height, bool bold, bool italic) {
    return CD3DFont::FindClosestFont(const_cast<char*>(face), height, bold, italic);
  }
};

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) { return testsupport::ReadBytes(path); }

// The texels of level 0, row by row without padding.
std::vector<uint8_t> Texels(CachableTextureC* texture, uint32_t width, uint32_t height) {
  D3DLOCKED_RECT locked{};
  D3DSURFACE_DESC desc{};
  std::vector<uint8_t> out;
  if (!texture || texture->GetTexture()->Lock(locked, desc, 0) != 0) return out;
  for (uint32_t y = 0; y < height; ++y) {
    // Rows start Pitch bytes apart, which may be more than the width * 2 bytes of texels they
    // hold, so each row is copied on its own.
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    out.insert(out.end(), row, row + width * 2);
  }
  texture->GetTexture()->Unlock();
  return out;
}

struct Box {
  int left, top, right, bottom;  // texels, right and bottom exclusive
};

Box BoxOf(const CD3DFont& font, unsigned char code) {
  const float* c = font.GetCoordinates(code);
  const float w = float(font.GetTextureWidth()), h = float(font.GetTextureHeight());
  return {int(c[0] * w + 0.5f), int(c[1] * h + 0.5f), int(c[2] * w + 0.5f), int(c[3] * h + 0.5f)};
}

class GlyphFontTest : public ::testing::Test {
 protected:
  std::filesystem::path FileOf(const char* name) { return install_.FontsFolder() / name; }

  testsupport::GlyphFontInstall install_;
  testsupport::ReferenceRenderer renderer_;
};

TEST_F(GlyphFontTest, ARasterisedFontIsWrittenAndReadBackByteForByte) {
  CD3DFont made("DejaVu Sans", 12, 0);
  ASSERT_EQ(made.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_EQ(made.GetTextureWidth(), 256u);
  EXPECT_EQ(made.GetTextureHeight(), 256u);
  EXPECT_FLOAT_EQ(made.GetHeightScale(), 1.0f);
  const std::vector<uint8_t> file = ReadAll(FileOf("DejaVu Sans 12 0 0.qzf"));
  // 12 bytes of header, 131072 of texels at two bytes each, and 3584 of coordinates: 224 entries
  // of four floats, starting with code 32.
  ASSERT_EQ(file.size(), 12u + 256 * 256 * 2 + 3584);
  const uint32_t header[3] = {256 * 256 * 2, 256, 256};
  EXPECT_EQ(std::memcmp(file.data(), header, sizeof header), 0);
  const std::vector<uint8_t> texels = Texels(made.GetTexture(), 256, 256);
  EXPECT_TRUE(std::equal(texels.begin(), texels.end(), file.begin() + 12));
  EXPECT_EQ(std::memcmp(file.data() + 12 + texels.size(), made.GetCoordinates(32), 3584), 0);

  // The next start reads the file instead.
  CD3DFont::CleanUpFonts();
  // The lower-case name has to lead to the same font. The texels were copied into a vector before
  // the clean-up, so the comparison does not depend on the first font's texture.
  CD3DFont read("dejavu sans", 12, 0);
  ASSERT_EQ(read.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_FLOAT_EQ(read.GetHeightScale(), 1.0f);
  EXPECT_EQ(Texels(read.GetTexture(), 256, 256), texels);
  EXPECT_EQ(std::memcmp(read.GetCoordinates(32), file.data() + 12 + texels.size(), 3584), 0);

  // The format writes what it read, byte for byte.
  formats::GlyphFontImage image;
  std::string error;
  ASSERT_TRUE(formats::ReadGlyphFontFile(file.data(), file.size(), &image, &error)) << error;
  EXPECT_EQ(formats::WriteGlyphFontFile(image), file);
}

TEST_F(GlyphFontTest, GlyphBoxesLieInTheTextureInOrderWithoutOverlapAndHoldAllTheInk) {
  CD3DFont font("DejaVu Sans", 14, kFontBold | kFontItalic);
  ASSERT_EQ(font.InitDeviceObjects(&renderer_.Renderer()), 0);
  const int width = int(font.GetTextureWidth()), height = int(font.GetTextureHeight());
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 256);
  std::vector<Box> boxes;
  for (int code = 32; code <= 254; ++code) boxes.push_back(BoxOf(font, static_cast<unsigned char>(code)));
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    ASSERT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height && b.left < b.right &&
                b.top < b.bottom)
        << "code " << i + 32;
    if (i > 0) {
      const Box& a = boxes[i - 1];
      // Either the glyph stands in the same row with at least one free column between (right is
      // exclusive, so after a right edge of 20 the next box may start at 21), or it starts at or
      // below the bottom of the previous one.
      EXPECT_TRUE((b.top == a.top && b.left > a.right) || b.top >= a.bottom) << "code " << i + 32;
    }
  }
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      // Two boxes overlap when they cross on both axes; boxes that merely share an edge pass. This
      // covers all pairs, while the check above compares neighbours alone.
      EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) << i + 32 << " " << j + 32;
    }
  // Every texel with alpha lies in a box, is white, and has an alpha the
  // squared coverage can give; letters have some.
  const std::vector<uint8_t> texels = Texels(font.GetTexture(), width, height);
  std::vector<int> inkPerBox(boxes.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Low byte first: the bytes FF and 8F make 0x8FFF, whose upper four bits are alpha 8 over
      // white.
      const uint16_t t = uint16_t(texels[(y * width + x) * 2] | texels[(y * width + x) * 2 + 1] << 8);
      if (t == 0) continue;
      EXPECT_EQ(t & 0x0FFF, 0x0FFF);
      const int alpha = t >> 12;
      // (a / 15)^2 x 15 for a = 1 to 15, cut to an integer.
      static const std::set<int> kLevels{0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 13, 15};
      // Squaring leaves gaps: 10 gives 100 / 15, cut to 6, and 11 gives 121 / 15, cut to 8, so an
      // alpha of 7 cannot occur.
      EXPECT_EQ(kLevels.count(alpha), 1u) << alpha;
      // The value boxes.size() means that no box was found; the assertion below stops the test
      // before it could index inkPerBox.
      size_t inside = boxes.size();
      for (size_t i = 0; i < boxes.size(); ++i)
        if (x >= boxes[i].left && x < boxes[i].right && y >= boxes[i].top && y < boxes[i].bottom) inside = i;
      ASSERT_LT(inside, boxes.size()) << "ink outside every box at " << x << "," << y;
      ++inkPerBox[inside];
    }
  EXPECT_EQ(inkPerBox[0], 0);  // the space
  for (char c : std::string("AZaz09#&")) EXPECT_GT(inkPerBox[size_t(c) - 32], 0) << c;
}

TEST_F(GlyphFontTest, TextureSizeAndHeightFollowTheRequestedHeight) {
  // height and flags are the request, the other fields what must come of it. Bold is dropped at 7
  // points and 24 points become 20; the file name carries the made height, then the made bold and
  // italic flags as 0 or 1.
  struct Case {
    int height;
    DWORD flags;
    uint32_t width, textureHeight;
    int madeHeight;
    DWORD madeFlags;
    const char* file;
  };
  const Case cases[] = {{7, kFontBold, 256, 128, 7, 0, "DejaVu Sans 7 0 0.qzf"},
                        {9, 0, 256, 128, 9, 0, "DejaVu Sans 9 0 0.qzf"},
                        {13, kFontItalic, 256, 256, 13, kFontItalic, "DejaVu Sans 13 0 1.qzf"},
                        {14, 0, 512, 256, 14, 0, "DejaVu Sans 14 0 0.qzf"},
                        {24, 0, 512, 512, 20, 0, "DejaVu Sans 20 0 0.qzf"}};
  for (const Case& c : cases) {
    CD3DFont font("DejaVu Sans", c.height, c.flags);
    ASSERT_EQ(font.InitDeviceObjects(&renderer_.Renderer()), 0) << c.height;
    EXPECT_EQ(font.GetTextureWidth(), c.width) << c.height;
    EXPECT_EQ(font.GetTextureHeight(), c.textureHeight) << c.height;
    EXPECT_EQ(int(font.GetHeight()), c.madeHeight) << c.height;
    EXPECT_EQ(font.GetFlags(), c.madeFlags) << c.height;
    // 24 requested and 20 made give a scale of 1.2; the other cases give 1.
    EXPECT_FLOAT_EQ(font.GetHeightScale(), float(c.height) / float(c.madeHeight));
    EXPECT_TRUE(std::filesystem::exists(FileOf(c.file))) << c.file;
  }
  // A 24-point request never finds its 20-point record, so it rasterises again.
  const size_t before = CD3DFont::FontCount();
  CD3DFont again("DejaVu Sans", 24, 0);
  ASSERT_EQ(again.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_EQ(CD3DFont::FontCount(), before + 1);
  // The 7-point bold request shares the regular record.
  CD3DFont regular("DejaVu Sans", 7, 0);
  // The loop's bold font is gone by now, but its record is still listed, so this request is served
  // without a new one.
  ASSERT_EQ(regular.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_EQ(CD3DFont::FontCount(), before + 1);
}

// Builds its own renderer instead of using the fixture's, because the adapter limit has to be
// passed in when the renderer is constructed.
TEST(GlyphFontLimits, ASmallTextureLimitShrinksTheTextureAndPlacingStops) {
  testsupport::GlyphFontInstall install;
  testsupport::ReferenceRenderer::Options options;
  options.adapter = [](gfx::RefAdapter& adapter) { adapter.halCaps.MaxTextureWidth = 128; };
  testsupport::ReferenceRenderer renderer(options);
  CD3DFont font("DejaVu Sans", 12, 0);
  // Running out of room is not an error: initialisation succeeds, and the last glyph, which did
  // not fit, has a right edge of 0.
  ASSERT_EQ(font.InitDeviceObjects(&renderer.Renderer()), 0);
  EXPECT_EQ(font.GetTextureWidth(), 128u);
  EXPECT_EQ(font.GetTextureHeight(), 128u);
  const float* last = font.GetCoordinates(254);
  EXPECT_EQ(last[2], 0.0f);  // not placed
  for (int code = 32; code <= 254; ++code) EXPECT_LE(font.GetCoordinates(static_cast<unsigned char>(code))[3], 1.0f);
}

TEST_F(GlyphFontTest, ABadFileIsNotUsedAndIsWrittenAnew) {
  // The length is given because the text holds zero bytes; without it the string would end after
  // the first byte. Four bytes are less than the 12-byte header.
  ASSERT_TRUE(testsupport::WriteFile(FileOf("DejaVu Sans 12 0 0.qzf"), std::string("\x10\x00\x00\x00", 4)));
  CD3DFont font("DejaVu Sans", 12, 0);
  ASSERT_EQ(font.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_EQ(font.GetTextureWidth(), 256u);
  EXPECT_EQ(ReadAll(FileOf("DejaVu Sans 12 0 0.qzf")).size(), 12u + 256 * 256 * 2 + 3584);
}

TEST_F(GlyphFontTest, AFaceNameNeverLeadsOutOfTheFontsFolder) {
  CD3DFont font("../../DejaVu Sans", 12, 0);
  // The font still initialises; only the file is withheld, which FontFileName signals with an
  // empty name.
  EXPECT_EQ(font.InitDeviceObjects(&renderer_.Renderer()), 0);
  EXPECT_EQ(CD3DFont::FontFileName("/fonts", "../x", 12, false, false), "");
  EXPECT_EQ(CD3DFont::FontFileName("/fonts", "a\\b", 12, false, false), "");
  EXPECT_EQ(CD3DFont::FontFileName("/fonts", "Arial", 12, true, false), "/fonts/Arial 12 1 0.qzf");
  // Searches the whole install folder, the fonts folder included, so no font with an acceptable
  // name may be made earlier in this test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(install_.Root()))
    EXPECT_NE(entry.path().extension(), ".qzf") << entry.path();
  const std::string longFace(64, 'a');
  CD3DFont tooLong(longFace.c_str(), 12, 0);
  EXPECT_EQ(tooLong.InitDeviceObjects(&renderer_.Renderer()), platform::E_FAIL);
}

TEST_F(GlyphFontTest, TheClosestRecordIsTheEarliestOfTheLowestScore) {
  EXPECT_EQ(CD3DFontTestAccess::Closest("Arial", 12, false, false), nullptr);
  // Records without textures, freed by the clean-up at the end.
  auto record = [](const char* face, int height) {
    auto* r = new FarrowbyFont{};
    std::strcpy(r->face, face);
    r->height = height;
    CD3DFontTestAccess::List().push_back(r);
    return r;
  };
  record("Verdana", 262);  // 4 x 250: a score of 1000 is never returned
  EXPECT_EQ(CD3DFontTestAccess::Closest("Verdana", 12, false, false), nullptr);
  FarrowbyFont* first = record("Verdana", 12);
  record("VERDANA", 12);
  // Both 12-high records score 0, as case does not count, and the one listed first wins.
  EXPECT_EQ(CD3DFontTestAccess::Closest("vErDaNa", 12, false, false), first);
  // The 262-high record would score 4 x 249 + 1 = 997, which is below the limit of 1000, but the
  // two 12-high ones score 5 and the first of them wins again.
  EXPECT_EQ(CD3DFontTestAccess::Closest("Verdana", 13, true, false), first);  // 4 + 1
}

}  // namespace
