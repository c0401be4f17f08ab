// The text rasteriser with only the DejaVu Sans regular face available, so
// that bold and italic are made synthetically and the metrics are known.
// Expected metrics come from the face's tables: 2048 units an em, Windows
// ascent 1901 and descent 483, advance of "A" 1401 units and of a space 651.
#include "platform/glyphs/gdi_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font set is global to the process: SetUp narrows it to one face and TearDown restores the
// system's. A Canvas must therefore be built inside the test body, after SetUp has run.
class GdiTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::UseOnlyFontFiles({kDejaVuSans})); }
  void TearDown() override { platform::UseOnlyFontFiles({}); }
};

// A memory context with a top-down 32-bit bitmap and a font selected.
struct Canvas {
  // Builds everything a drawing call needs. The point size becomes a negative height, which
  // CreateFontA takes as the em size: 12 points give -16. A failed font leaves the context without
  // one, so tests that depend on it check the handle or the calls.
  Canvas(int width, int height, int points, bool bold, bool italic) : width(width), height(height) {
    dc = platform::CreateCompatibleDC(nullptr);
    platform::BITMAPINFO info{};
    // The negated height asks for top-down rows, which lets Ink find a pixel at y * width + x.
    info.bmiHeader = {sizeof(platform::BITMAPINFOHEADER), width, -height, 1, 32, platform::BI_RGB, 0, 0, 0, 0, 0};
    void* pixelBits = nullptr;
    bitmap = platform::CreateDIBSection(dc, &info, platform::DIB_RGB_COLORS, &pixelBits, nullptr, 0);
    bits = static_cast<uint32_t*>(pixelBits);
    font = platform::CreateFontA(-platform::MulDiv(points, platform::GetDeviceCaps(dc, platform::LOGPIXELSY), 72), 0,
                                 0, 0, bold ? platform::FW_BOLD : platform::FW_NORMAL, italic, 0, 0,
                                 platform::DEFAULT_CHARSET, platform::OUT_TT_ONLY_PRECIS,
                                 platform::CLIP_DEFAULT_PRECIS, platform::ANTIALIASED_QUALITY, 0x40, "DejaVu Sans");
    platform::SelectObject(dc, bitmap);
    platform::SelectObject(dc, font);
    // White on black makes a pixel's low byte equal to the glyph's coverage, and the opaque
    // background stays 0, so it never counts as ink.
    platform::SetTextColor(dc, 0xFFFFFF);
    platform::SetBkColor(dc, 0);
  }
  // The context goes first, so it never holds a pointer to a deleted bitmap or font.
  ~Canvas() {
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
    platform::DeleteObject(font);
  }
  int Ink(int x, int y) const { return int(bits[y * width + x] & 0xFF); }
  // Every inked pixel as (x, y).
  std::vector<std::pair<int, int>> InkedPixels() const {
    // Rows are walked from the top, so front() lies in the highest inked row and back() in the
    // lowest; the slant test relies on this order.
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Ink(x, y) != 0) out.emplace_back(x, y);
    return out;
  }

  int width, height;
  platform::HDC dc = nullptr;
  platform::HBITMAP bitmap = nullptr;
  platform::HFONT font = nullptr;
  uint32_t* bits = nullptr;
};

// Needs no fonts, hence no fixture. For 5 points the sum is (480 + 36) / 72 = 7.
TEST(GdiMulDiv, RoundsHalfAwayFromZero) {
  EXPECT_EQ(platform::MulDiv(12, 96, 72), 16);
  EXPECT_EQ(platform::MulDiv(7, 96, 72), 9);     // 9.33
  EXPECT_EQ(platform::MulDiv(3, 1, 2), 2);       // 1.5
  EXPECT_EQ(platform::MulDiv(-3, 1, 2), -2);     // -1.5
  EXPECT_EQ(platform::MulDiv(5, 96, 72), 7);     // 6.67
  EXPECT_EQ(platform::MulDiv(1, 1, 0), -1);
}

TEST_F(GdiTextTest, CellAndAdvancesFollowTheFaceMetricsAt96Dpi) {
  Canvas canvas(64, 32, 12, false, false);  // 16 pixels an em
  ASSERT_NE(canvas.font, nullptr);
  EXPECT_EQ(platform::GetDeviceCaps(canvas.dc, platform::LOGPIXELSY), 96);
  platform::TEXTMETRICA metrics{};
  ASSERT_TRUE(platform::GetTextMetricsA(canvas.dc, &metrics));
  EXPECT_EQ(metrics.tmAscent, 15);   // 1901 * 16 / 2048 = 14.85
  EXPECT_EQ(metrics.tmDescent, 4);   // 483 * 16 / 2048 = 3.77
  EXPECT_EQ(metrics.tmHeight, 19);
  platform::SIZE size{};
  ASSERT_TRUE(platform::GetTextExtentPoint32A(canvas.dc, "A", 1, &size));
  EXPECT_EQ(size.cx, 11);  // 1401 * 16 / 2048 = 10.9
  EXPECT_EQ(size.cy, 19);
  ASSERT_TRUE(platform::GetTextExtentPoint32A(canvas.dc, "A A", 3, &size));
  EXPECT_EQ(size.cx, 11 + 5 + 11);  // a space: 651 * 16 / 2048 = 5.1
}

// The cell starts at (5, 7) and the ascent is 15, so the baseline is at row 22 and the ink must
// stay above it, within the 11-pixel advance.
TEST_F(GdiTextTest, DrawsAntiAliasedInkInsideTheCell) {
  Canvas canvas(40, 40, 12, false, false);
  ASSERT_TRUE(platform::ExtTextOutA(canvas.dc, 5, 7, 0, nullptr, "A", 1, nullptr));
  const auto inked = canvas.InkedPixels();
  ASSERT_FALSE(inked.empty());
  bool partial = false, full = false;
  for (auto [x, y] : inked) {
    EXPECT_GE(x, 5);
    EXPECT_LT(x, 5 + 11);
    EXPECT_GE(y, 7);
    EXPECT_LT(y, 7 + 15);  // a capital sits on the baseline
    // Partly covered pixels prove anti-aliasing; a fully covered one proves that solid parts reach
    // pure white.
    partial = partial || (canvas.Ink(x, y) > 0 && canvas.Ink(x, y) < 255);
    full = full || canvas.Ink(x, y) == 255;
  }
  EXPECT_TRUE(partial);
  EXPECT_TRUE(full);
  // White ink: all three channels alike.
  const auto [x0, y0] = inked.front();
  const uint32_t pixel = canvas.bits[y0 * canvas.width + x0];
  EXPECT_EQ(pixel >> 8 & 0xFF, pixel & 0xFF);
  EXPECT_EQ(pixel >> 16 & 0xFF, pixel & 0xFF);
}

TEST_F(GdiTextTest, ClippedTextLeavesNoInkOutsideTheRectangle) {
  Canvas canvas(40, 40, 12, false, false);
  // Right and bottom are exclusive: columns 8 to 11 and rows 10 to 15 may take ink. The rectangle
  // lies inside the letter's cell, so an empty result would mean that clipping removed too much.
  const platform::RECT clip{8, 10, 12, 16};
  ASSERT_TRUE(platform::ExtTextOutA(canvas.dc, 5, 7, platform::ETO_CLIPPED, &clip, "W", 1, nullptr));
  const auto inked = canvas.InkedPixels();
  EXPECT_FALSE(inked.empty());
  for (auto [x, y] : inked) {
    EXPECT_TRUE(x >= 8 && x < 12 && y >= 10 && y < 16) << x << "," << y;
  }
}

TEST_F(GdiTextTest, BoldIsEmboldenedWhenTheFaceHasNoBold) {
  // Each canvas opens its own face, so emboldening one leaves the other's glyphs alone.
  Canvas regular(40, 40, 12, false, false), bold(40, 40, 12, true, false);
  platform::SIZE r{}, b{};
  platform::GetTextExtentPoint32A(regular.dc, "l", 1, &r);
  platform::GetTextExtentPoint32A(bold.dc, "l", 1, &b);
  EXPECT_EQ(b.cx, r.cx + 1);
  platform::TEXTMETRICA metrics{};
  platform::GetTextMetricsA(bold.dc, &metrics);
  EXPECT_EQ(metrics.tmWeight, platform::FW_BOLD);
  // Adds up coverage instead of counting pixels, so partly covered edges weigh by their share. A
  // stem growing from 2.9 to 3.9 pixels raises the sum by about a third, clear of the required
  // quarter.
  auto inkSum = [](const Canvas& c) {
    int sum = 0;
    for (auto [x, y] : c.InkedPixels()) sum += c.Ink(x, y);
    return sum;
  };
  platform::ExtTextOutA(regular.dc, 4, 4, 0, nullptr, "l", 1, nullptr);
  platform::ExtTextOutA(bold.dc, 4, 4, 0, nullptr, "l", 1, nullptr);
  // The stem of "l" is about 2.9 pixels at 16 pixels an em; emboldening adds one.
  EXPECT_GT(inkSum(bold), inkSum(regular) * 5 / 4);
}

TEST_F(GdiTextTest, ItalicIsSlantedWhenTheFaceHasNoItalic) {
  // The mean ink column of the top rows of an "l" against its bottom rows.
  auto slant = [](bool italic) {
    // At 24 points the em is 32 pixels, tall enough for the lean to show clearly.
    Canvas canvas(40, 40, 24, false, italic);
    platform::ExtTextOutA(canvas.dc, 8, 2, 0, nullptr, "l", 1, nullptr);
    const auto inked = canvas.InkedPixels();
    int top = inked.front().second, bottom = inked.back().second;
    double topX = 0, bottomX = 0;
    int topN = 0, bottomN = 0;
    for (auto [x, y] : inked) {
      // Averages the ink columns of the top four and bottom four rows. The two bands' centres are
      // about 20 rows apart, so a shear of 0.2126 separates their means by about 4 columns, while
      // an upright stem gives almost none.
      if (y < top + 4) topX += x, ++topN;
      if (y > bottom - 4) bottomX += x, ++bottomN;
    }
    return topX / topN - bottomX / bottomN;
  };
  EXPECT_NEAR(slant(false), 0.0, 0.5);
  EXPECT_GT(slant(true), 3.0);  // a 23-pixel stem leans about 5 pixels
}

TEST_F(GdiTextTest, RefusesWhatItCannotDraw) {
  // An empty face name is refused before fontconfig is asked, which would otherwise offer some
  // substitute.
  EXPECT_EQ(platform::CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 1, 7, 0, 4, 0x40, ""), nullptr);
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::BITMAPINFO info{};
  info.bmiHeader = {sizeof(platform::BITMAPINFOHEADER), 8, 8, 1, 32, platform::BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
  // Starts non-null so that the check below proves the refused call cleared it.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(platform::CreateDIBSection(dc, &info, platform::DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  platform::SIZE size{};
  EXPECT_FALSE(platform::GetTextExtentPoint32A(dc, "A", 1, &size));  // no font selected
  EXPECT_FALSE(platform::ExtTextOutA(dc, 0, 0, 0, nullptr, "A", 1, nullptr));
  platform::DeleteDC(dc);
}

}  // namespace
