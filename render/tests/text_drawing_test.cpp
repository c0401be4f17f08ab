// Text drawn with glyph fonts on the reference device and read back: a font
// file built here with boxes of known size (so that every pixel is known),
// and a font rasterised from DejaVu Sans.
#include "prismor/d3d_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/font/glyph_font_file.h"
#include "gfx/core/ref_device.h"
#include "testsupport/file_io.h"
#include "testsupport/render/glyph_fonts.h"
#include "testsupport/render/reference_renderer.h"

namespace {

using namespace gfx;

constexpr uint32_t kBlack = 0xFF000000;

// The fixture font "Boxes", 8 points, in a 64 x 16 texture: a space of 4 x 8
// texels, and "A" and "B" of 6 x 8 texels whose first column is clear and
// whose other five are opaque white.
std::vector<uint8_t> BoxesFontFile() {
  formats::GlyphFontImage image;
  image.width = 64;
  image.height = 16;
  image.texels.assign(64 * 16 * 2, 0);
  auto box = [&](unsigned char code, int left, int width) {
    image.coordinates[code - 32] = {left / 64.0f, 0.0f, (left + width) / 64.0f, 8 / 16.0f};
    if (code == ' ') return;
    for (int y = 0; y < 8; ++y)
      for (int x = left + 1; x < left + width; ++x) image.texels[(y * 64 + x) * 2] = image.texels[(y * 64 + x) * 2 + 1] = 0xFF;
  };
  box(' ', 0, 4);
  box('A', 8, 6);
  box('B', 16, 6);
  return formats::WriteGlyphFontFile(image);
}

struct Rect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class TextDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renderer_);
    ASSERT_TRUE(testsupport::WriteFile(install_.FontsFolder() / "Boxes 8 0 0.qzf", BoxesFontFile()));
    ASSERT_EQ(font_.InitDeviceObjects(&renderer_.Renderer()), 0);
    ASSERT_EQ(font_.RestoreDeviceObjects(), 0);
    ASSERT_EQ(text_.SetFont(&font_), 0);
    ASSERT_EQ(renderer_.Renderer().BeginScene(), 0);
    ClearScreen(kBlack);
  }
  void TearDown() override { renderer_.Renderer().EndScene(); }
  void ClearScreen(uint32_t colour) { renderer_.Renderer().Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }
  // The frame has `colour` inside the rectangles and black elsewhere.
  void ExpectFrame(const std::vector<Rect>& inked, uint32_t colour, int tolerance = 0) {
    const auto difference = renderer_.CompareFrame(
        [&](int x, int y) {
          for (const Rect& r : inked)
            if (r.Holds(x, y)) return colour;
          return kBlack;
        },
        tolerance);
    EXPECT_EQ(difference.count, 0) << difference.firstOnes;
  }

  testsupport::GlyphFontInstall install_;
  testsupport::ReferenceRenderer renderer_;
  CD3DFont font_{"Boxes", 8, 0};
  CD3DText text_;
};

TEST_F(TextDrawingTest, GlyphsLandInTheirBoxesAndTheMeasuredWidthIsTheDrawnWidth) {
  EXPECT_FLOAT_EQ(font_.GetHeightScale(), 1.0f);
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFFFF0000, "AB", nullptr, 0, 0), 0);
  EXPECT_EQ(text_.GetTriangleCount(), 4);
  // A's quad covers columns 10 to 15, B's 15 to 20; their first columns are clear.
  ExpectFrame({{11, 5, 21, 13}}, 0xFFFF0000);
  platform::SIZE size{};
  ASSERT_EQ(text_.GetTextExtent("AB", &size, false), 0);
  EXPECT_EQ(size.cx, 21 - 11);  // 6 + 6 - 2
  EXPECT_EQ(size.cy, 8);
  EXPECT_EQ(text_.GetStoredExtent().cx, 10);
}

TEST_F(TextDrawingTest, TabsMoveToTabStopsOrBySpaces) {
  const UINT stops[] = {10, 40};
  ASSERT_EQ(text_.DrawTextA(0, 2, 0xFFFFFFFF, "A\tB", stops, 2, 0), 0);  // tab stop 0 is the margin
  ExpectFrame({{11, 2, 16, 10}, {41, 2, 46, 10}}, 0xFFFFFFFF);
  ClearScreen(kBlack);
  // Tab stops alone do not rebuild the quads; the new colour does.
  ASSERT_EQ(text_.DrawTextA(0, 2, 0xFF00FF00, "A\tB", stops, 1, 0), 0);
  // The tab advances by the space's glyph width: B's pen is 10 + 5 + 4.
  ExpectFrame({{11, 2, 16, 10}, {20, 2, 25, 10}}, 0xFF00FF00);
}

TEST_F(TextDrawingTest, LineFeedsReturnToTheMarginAndOtherControlBytesDrawNothing) {
  const UINT stops[] = {3};
  ASSERT_EQ(text_.DrawTextA(30, 1, 0xFF00FF00, "A\x01\nB", stops, 1, 0), 0);
  EXPECT_EQ(text_.GetTriangleCount(), 4);
  ExpectFrame({{4, 1, 9, 9}, {4, 9, 9, 17}}, 0xFF00FF00);
  platform::SIZE size{};
  ASSERT_EQ(text_.GetTextExtent("A\x01\nB", &size, false), 0);
  EXPECT_EQ(size.cx, 5);
  EXPECT_EQ(size.cy, 16);
  ASSERT_EQ(text_.DrawTextA(0, 0, 0xFF00FF00, "\n\t\n", nullptr, 0, 0), 0);
  EXPECT_EQ(text_.GetTriangleCount(), 0);
}

TEST_F(TextDrawingTest, UnchangedTextIsDrawnAgainWithoutRebuildingAndAColourChangeKeepsTheBuffer) {
  renderer_.Device().ClearLog();
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFFFF0000, "AB", nullptr, 0, 0), 0);
  CVertexBufferBase* buffer = text_.GetVertexBuffer().Get();
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFFFF0000, "AB", nullptr, 0, 0), 0);
  ASSERT_EQ(renderer_.Device().Draws().size(), 2u);
  EXPECT_EQ(renderer_.Device().Draws()[0].vertices, renderer_.Device().Draws()[1].vertices);
  EXPECT_EQ(renderer_.Device().Draws()[1].primitiveCount, 4u);
  ClearScreen(kBlack);
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFF0000FF, "AB", nullptr, 0, 0), 0);
  EXPECT_EQ(text_.GetVertexBuffer().Get(), buffer);
  ExpectFrame({{11, 5, 21, 13}}, 0xFF0000FF);
  // An empty string draws nothing and keeps what was built.
  ASSERT_EQ(text_.DrawTextA(0, 0, 0xFFFFFFFF, "", nullptr, 0, 0), 0);
  EXPECT_EQ(text_.GetTriangleCount(), 4);
  EXPECT_EQ(renderer_.Device().Draws().size(), 3u);
}

TEST_F(TextDrawingTest, DrawingPutsTheDeviceStatesBack) {
  Render3D& r = renderer_.Renderer();
  r.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  r.SetRenderState(D3DRS_ZENABLE, 1);
  r.SetTextureStageState(0, D3DTSS_MINFILTER, 2);
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFFFF0000, "AB", nullptr, 0, kTextLinearFilter), 0);
  DWORD value = 99;
  r.GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 0u);
  r.GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, 1u);
  r.GetTextureStageState(0, D3DTSS_MINFILTER, &value);
  EXPECT_EQ(value, 2u);
  r.GetTextureStageState(0, D3DTSS_MAGFILTER, &value);
  EXPECT_EQ(value, 1u);  // the device default, as before the draw
}

TEST_F(TextDrawingTest, TheMultiplyFlagScalesWhatIsUnderTheText) {
  ClearScreen(0xFF808080);
  ASSERT_EQ(text_.DrawTextA(10, 5, 0xFF808080, "A", nullptr, 0, kTextMultiply), 0);
  // Source times destination twice: 2 x 0.5 x 0.5 of full; the clear column
  // multiplies by nothing.
  const uint32_t ink = renderer_.BackBufferPixel(12, 6), clear = renderer_.BackBufferPixel(10, 6);
  EXPECT_NEAR(int(ink & 0xFF), 0x80, 2);
  EXPECT_EQ(clear & 0xFFFFFF, 0u);
  EXPECT_EQ(renderer_.BackBufferPixel(30, 30) & 0xFFFFFF, 0x808080u);
}

TEST_F(TextDrawingTest, MissingFontOrDeviceIsRefused) {
  CD3DText bare;
  platform::SIZE size{};
  EXPECT_EQ(bare.DrawTextA(0, 0, 0, "A", nullptr, 0, 0), platform::E_FAIL);
  EXPECT_EQ(bare.GetTextExtent("A", &size, false), platform::E_FAIL);
  EXPECT_EQ(text_.GetTextExtent(nullptr, &size, false), platform::E_FAIL);
  EXPECT_EQ(text_.GetTextExtent("A", nullptr, false), platform::E_FAIL);
  CD3DFont unmade("Boxes", 8, 0);
  ASSERT_EQ(bare.SetFont(&unmade), 0);
  EXPECT_EQ(bare.DrawTextA(0, 0, 0, "A", nullptr, 0, 0), platform::E_FAIL);
}

TEST(TextDrawingDejaVu, InkStaysInsideEachGlyphsBoxAndWithinTheMeasuredWidth) {
  testsupport::GlyphFontInstall install;
  testsupport::ReferenceRenderer::Options options;
  options.width = 160;
  options.height = 40;
  testsupport::ReferenceRenderer renderer(options);
  for (int height : {12, 24}) {  // 24 points are drawn from 20 with a height scale of 1.2
    CD3DFont font("DejaVu Sans", DWORD(height), 0);
    ASSERT_EQ(font.InitDeviceObjects(&renderer.Renderer()), 0);
    ASSERT_EQ(font.RestoreDeviceObjects(), 0);
    CD3DText text;
    ASSERT_EQ(text.SetFont(&font), 0);
    ASSERT_EQ(renderer.Renderer().BeginScene(), 0);
    renderer.Renderer().Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    const std::string sample = "Hg,W!";
    const int x0 = 4, y0 = 3;
    ASSERT_EQ(text.DrawTextA(float(x0), float(y0), 0xFFFFFFFF, sample.c_str(), nullptr, 0, 0), 0);
    renderer.Renderer().EndScene();
    // Each glyph's box on the screen, from the font's coordinates.
    const float scale = font.GetHeightScale();
    std::vector<Rect> boxes;
    float pen = float(x0);
    for (char c : sample) {
      const float* e = font.GetCoordinates(static_cast<unsigned char>(c));
      const float w = (e[2] - e[0]) * font.GetTextureWidth() * scale, h = (e[3] - e[1]) * font.GetTextureHeight() * scale;
      boxes.push_back({int(std::ceil(pen - 0.5f)), y0, int(std::ceil(pen + w - 0.5f)), int(std::ceil(y0 + h - 0.5f))});
      pen += w - 1;
    }
    platform::SIZE size{};
    ASSERT_EQ(text.GetTextExtent(sample.c_str(), &size, false), 0);
    EXPECT_EQ(size.cx, int(pen - float(x0))) << height;
    std::vector<int> inkPerBox(boxes.size(), 0);
    int rightmost = 0;
    for (int y = 0; y < int(options.height); ++y)
      for (int x = 0; x < int(options.width); ++x) {
        if ((renderer.BackBufferPixel(x, y) & 0xFF) == 0) continue;
        rightmost = std::max(rightmost, x);
        bool inside = false;
        for (size_t i = 0; i < boxes.size(); ++i)
          if (boxes[i].Holds(x, y)) inside = true, ++inkPerBox[i];
        EXPECT_TRUE(inside) << "ink outside every box at " << x << "," << y << " (" << height << " points)";
      }
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_GT(inkPerBox[i], 0) << sample[i] << " " << height;
    EXPECT_LE(rightmost, x0 + size.cx) << height;
    CD3DFont::CleanUpFonts();
  }
}

}  // namespace
