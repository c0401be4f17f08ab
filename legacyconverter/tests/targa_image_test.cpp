// The texture operations on small images whose results are worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "legacyconverter/convert/targa_image.h"

namespace {

using Sablemoor::TargaImageC;

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kSky = 0x87CEEBFF, kGrass = 0x228B22FF;

TargaImageC Image(int w, int h, const std::vector<uint32_t>& pixels) {
  TargaImageC image;
  image.ReplacePixels(pixels, w, h);
  return image;
}

TargaImageC Filled(int w, int h, uint32_t colour) { return Image(w, h, std::vector<uint32_t>(size_t(w) * h, colour)); }

TEST(TargaImage, FitPowerOfTwoLeavesPowerOfTwoSizesAndSamplesNearestOtherwise) {
  TargaImageC same = Filled(64, 32, kRed);
  same.FitPowerOfTwo();
  EXPECT_EQ(same.GetWidth(), 64);
  EXPECT_EQ(same.GetHeight(), 32);

  // 3 x 1 becomes 4 x 1 (3 is nearer 4 than 2 with a tie going up): new x
  // reads old trunc(x * 0.75) = 0, 0, 1, 2.
  TargaImageC odd = Image(3, 1, {1, 2, 3});
  odd.FitPowerOfTwo();
  ASSERT_EQ(odd.GetWidth(), 4);
  EXPECT_EQ(std::vector<uint32_t>(odd.GetPixels(), odd.GetPixels() + 4), (std::vector<uint32_t>{1, 1, 2, 3}));
}

TEST(TargaImage, PadRowsAddsPaddingColourOnlyWhenTaller) {
  TargaImageC image = Filled(2, 1, kRed);
  image.PadRows(1);
  EXPECT_EQ(image.GetHeight(), 1);
  image.PadRows(3);
  ASSERT_EQ(image.GetHeight(), 3);
  EXPECT_EQ(image.Pixel(1, 0), kRed);
  EXPECT_EQ(image.Pixel(0, 2), 0x1E6F15FFu);
}

TEST(TargaImage, NeighbourIndicesFollowTheOrderAndEndWithMinusOne) {
  TargaImageC image = Filled(3, 3, kRed);
  int out[8];
  // Corner (0, 0): below, then right-hand column (up is missing).
  EXPECT_EQ(image.NeighbourIndices(0, out), 3);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(out[3], -1);
  // Centre: all eight.
  EXPECT_EQ(image.NeighbourIndices(4, out), 8);
  EXPECT_EQ((std::vector<int>(out, out + 8)), (std::vector<int>{1, 7, 2, 5, 8, 0, 3, 6}));
}

TEST(TargaImage, RemoveBackgroundClearsSkyAndEverythingAboveTheLowestSkyPixel) {
  // Rows: (sky, sky), (grass, sky), (sky, grass). The sky pixel at (0, 2)
  // joins through its diagonal neighbour (1, 1), so the grass above it in
  // column 0 is cleared too; column 1 keeps its grass below the sky.
  TargaImageC image = Image(2, 3, {kSky, kSky, kGrass, kSky, kSky, kGrass});
  image.RemoveBackground();
  EXPECT_EQ(image.Pixel(0, 0), 0u);
  EXPECT_EQ(image.Pixel(0, 1), 0u);
  EXPECT_EQ(image.Pixel(0, 2), 0u);
  EXPECT_EQ(image.Pixel(1, 0), 0u);
  EXPECT_EQ(image.Pixel(1, 1), 0u);
  EXPECT_EQ(image.Pixel(1, 2), kGrass);
}

TEST(TargaImage, RemoveBackgroundKeepsPaddingRowsThatDifferFromTheSky) {
  TargaImageC image = Image(2, 1, {kSky, kSky});
  image.PadRows(2);
  image.RemoveBackground();
  EXPECT_EQ(image.Pixel(0, 0), 0u);
  EXPECT_EQ(image.Pixel(0, 1), TargaImageC::kPaddingColour);
}

TEST(TargaImage, ColourKeyMatchesColourWithoutAlpha) {
  // The first pixel is the key; a pixel of the same colour with another
  // alpha still becomes transparent; others become opaque.
  TargaImageC image = Image(3, 1, {kBlue, 0x0000FF10, 0xFF000010});
  image.ColourKey();
  EXPECT_EQ(image.Pixel(0, 0), 0x0000FF00u);
  EXPECT_EQ(image.Pixel(1, 0), 0x0000FF00u);
  EXPECT_EQ(image.Pixel(2, 0), 0xFF0000FFu);
}

TEST(TargaImage, ResampleFromTheBottomAlignsTheLastRows) {
  // 1 x 2 image into 1 x 4 at scale 1: rows 2 and 3 hold it, rows 0 and 1
  // are the fill (sy = trunc(2 - (4 - y)) is negative there).
  TargaImageC image = Image(1, 2, {kRed, kBlue});
  image.Resample(1, 4, 1.0f, 7, false);
  EXPECT_EQ(image.Pixel(0, 0), 7u);
  EXPECT_EQ(image.Pixel(0, 1), 7u);
  EXPECT_EQ(image.Pixel(0, 2), kRed);
  EXPECT_EQ(image.Pixel(0, 3), kBlue);
}

TEST(TargaImage, LieIndicatorOf64By32IsHalvedIntoTheTopRows) {
  TargaImageC image = Filled(64, 32, kRed);
  image.FitLieIndicator();
  ASSERT_EQ(image.GetWidth(), 32);
  ASSERT_EQ(image.GetHeight(), 32);
  EXPECT_EQ(image.Pixel(31, 15), kRed);
  EXPECT_EQ(image.Pixel(0, 16), TargaImageC::kLieFill);
  EXPECT_EQ(image.Pixel(31, 31), TargaImageC::kLieFill);
}

TEST(TargaImage, CoursePictureOf510By336IsHalvedExactly) {
  std::vector<uint32_t> pixels(510 * 336);
  for (int y = 0; y < 336; ++y)
    for (int x = 0; x < 510; ++x) pixels[size_t(y) * 510 + x] = uint32_t(x) << 16 | uint32_t(y) << 4 | 0xF;
  TargaImageC image = Image(510, 336, pixels);
  image.FitCoursePicture();
  ASSERT_EQ(image.GetWidth(), 256);
  EXPECT_EQ(image.Pixel(254, 167), pixels[size_t(334) * 510 + 508]);
  EXPECT_EQ(image.Pixel(100, 50), pixels[size_t(100) * 510 + 200]);
  EXPECT_EQ(image.Pixel(255, 0), 0u);
  EXPECT_EQ(image.Pixel(0, 168), 0u);
}

TEST(TargaImage, TallCoursePictureLeavesTransparentColumnsOnTheRight) {
  TargaImageC image = Filled(100, 336, kRed);  // step = 2: 50 columns used
  image.FitCoursePicture();
  EXPECT_EQ(image.Pixel(49, 10), kRed);
  EXPECT_EQ(image.Pixel(50, 10), 0u);
}

}  // namespace
