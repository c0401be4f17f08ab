/*
 * Reworks the pixels of an image in memory, either in place (sky removal, colour key) or by
 * building a new buffer that ReplacePixels installs together with its size. All scaling picks a
 * single source pixel for each target pixel and blends nothing, so colour keys keep their exact
 * values. Lie indicators and objects share Resample, and objects then go through ColourKey. Pixel
 * does not check its coordinates, so each loop clamps or tests them first.
 */
#include "legacyconverter/convert/targa_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "outside/utils/power_of_2.h"

namespace Sablemoor {

namespace {

int R(uint32_t p) { return static_cast<int>(p >> 24); }
int G(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int B(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }

}  // namespace

// The buffer must hold width * height pixels, and both sides must fit in 16 bits.
void TargaImageC::ReplacePixels(std::vector<uint32_t> buffer, int width, int height) {
  m_pixels = std::move(buffer);
  m_width = static_cast<uint16_t>(width);
  m_height = static_cast<uint16_t>(height);
}

// Each side is fitted on its own, so the proportions may change. If a width of 300 became 256, the
// step would be about 1.17 and target column 255 would read source column 298.
void TargaImageC::FitPowerOfTwo() {
  const int W = m_width, H = m_height;
  if (W == 0 || H == 0) return;
  const int W2 = CPowerOf2::Closest(W, kLargestSide, 1.0f), H2 = CPowerOf2::Closest(H, kLargestSide, 1.0f);
  if (W2 == W && H2 == H) return;
  const float fx = static_cast<float>(W) / static_cast<float>(W2), fy = static_cast<float>(H) / static_cast<float>(H2);
  std::vector<uint32_t> out(static_cast<size_t>(W2) * H2);
  for (int y = 0; y < H2; ++y)
    for (int x = 0; x < W2; ++x) {
      // The clamp keeps float rounding from reaching past the last column or row.
      const int sx = std::min(W - 1, static_cast<int>(static_cast<float>(x) * fx));
      const int sy = std::min(H - 1, static_cast<int>(static_cast<float>(y) * fy));
      out[static_cast<size_t>(y) * W2 + x] = Pixel(sx, sy);
    }
  ReplacePixels(std::move(out), W2, H2);
}

void TargaImageC::PadRows(int n) {
  if (n <= m_height) return;
  std::vector<uint32_t> out(static_cast<size_t>(m_width) * n, kPaddingColour);
  // Row 0 comes first and the width stays the same, so the old pixels keep their indices and the
  // padding lands below them.
  std::copy(m_pixels.begin(), m_pixels.end(), out.begin());
  ReplacePixels(std::move(out), m_width, n);
}

// Rows are tested in add and columns before the calls. Without the column test, x - 1 in column 0
// would be the last pixel of the row above. In an image of at least 2 by 2, pixel 0 has three
// neighbours and out[3] becomes -1.
int TargaImageC::NeighbourIndices(int i, int out[8]) const {
  const int W = m_width, H = m_height, x = i % W, y = i / W;
  int n = 0;
  auto add = [&](int nx, int ny) {
    if (ny >= 0 && ny < H) out[n++] = nx + ny * W;
  };
  add(x, y - 1);
  add(x, y + 1);
  if (x < W - 1) {
    add(x + 1, y - 1);
    add(x + 1, y);
    add(x + 1, y + 1);
  }
  if (x > 0) {
    add(x - 1, y - 1);
    add(x - 1, y);
    add(x - 1, y + 1);
  }
  if (n < 8) out[n] = -1;
  return n;
}

// A flood fill that starts from the whole top row. Each candidate is compared with the pixel it
// was reached from, not with the starting colour, so a slow gradient is followed all the way down.
// A pixel is marked when it is pushed and therefore enters the work list only once.
void TargaImageC::RemoveBackground() {
  const int W = m_width, H = m_height;
  if (W == 0 || H == 0) return;
  std::vector<uint8_t> marked(static_cast<size_t>(W) * H, 0);
  std::vector<int> work;
  for (int x = 0; x < W; ++x) {
    marked[x] = 1;
    work.push_back(x);
  }
  while (!work.empty()) {
    const int p = work.back();
    work.pop_back();
    const uint32_t e = m_pixels[p];
    int neighbours[8];
    const int count = NeighbourIndices(p, neighbours);
    for (int k = 0; k < count; ++k) {
      const int q = neighbours[k];
      if (marked[q]) continue;
      const uint32_t c = m_pixels[q];
      const int dr = R(c) - R(e), dg = G(c) - G(e), db = B(c) - B(e);
      // The distance is cut to a whole number: a difference of 5 in each channel gives 8 and
      // passes, while 6 in each gives 10 and does not.
      const bool close = static_cast<int>(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db))) < 10;
      // Nearly grey, bright pixels count as background however far they are from the neighbour's
      // colour, for example (230, 235, 240).
      const bool brightGrey = std::abs(R(c) - B(c)) < 20 && std::abs(R(c) - G(c)) < 20 && std::abs(B(c) - G(c)) < 20 &&
                              R(c) > 200;
      if (close || brightGrey) {
        marked[q] = 1;
        work.push_back(q);
      }
    }
  }
  // Cleared only after the fill has ended, because the fill compares the original colours.
  for (size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) m_pixels[i] = 0;
  // Above the lowest background pixel of a column everything is sky.
  for (int x = 0; x < W; ++x) {
    // Row 0 is always marked, so the search always ends on a row. With rows 0 to 2 and row 9
    // marked, rows 3 to 8 are cleared as well.
    int y = H - 1;
    while (y >= 0 && !marked[static_cast<size_t>(y) * W + x]) --y;
    for (int above = y - 1; above >= 0; --above) m_pixels[static_cast<size_t>(above) * W + x] = 0;
  }
}

// The scale s is target pixels per source pixel. With fromTop the images are aligned at the top,
// otherwise at the bottom: for H = 100, H2 = 64 and s = 0.5, row 63 reads source row 98, row 14
// reads row 0, and rows 0 to 13 keep the fill. Sizes or scales of zero or less leave the image as
// it was.
void TargaImageC::Resample(short W2, short H2, float s, uint32_t fill, bool fromTop) {
  const int W = m_width, H = m_height;
  if (W2 <= 0 || H2 <= 0 || s <= 0) return;
  std::vector<uint32_t> out(static_cast<size_t>(W2) * H2, fill);
  for (int y = 0; y < H2; ++y)
    for (int x = 0; x < W2; ++x) {
      const int sx = static_cast<int>(static_cast<float>(x) / s);
      int sy;
      bool inside;
      if (fromTop) {
        sy = static_cast<int>(static_cast<float>(y) / s);
        inside = sx < W && sy < H;
      } else {
        sy = static_cast<int>(static_cast<float>(H) - static_cast<float>(H2 - y) / s);
        inside = sx < W && sy >= 0 && sy < H;
      }
      if (inside) out[static_cast<size_t>(y) * W2 + x] = Pixel(sx, sy);
    }
  ReplacePixels(std::move(out), W2, H2);
}

// The uncovered area gets the colour of the first pixel, so when the top left corner is uncovered,
// ColourKey finds that same colour there as its key.
void TargaImageC::ResampleObject(short W2, short H2, float s) {
  if (m_pixels.empty()) return;
  Resample(W2, H2, s, m_pixels[0], false);
  ColourKey();
}

// The first pixel's colour is the key. Alpha is ignored in the comparison, then set to 0 for key
// pixels and 255 for the others: with key 0x00FF0000, 0x00FF0080 becomes 0x00FF0000 and 0x10203000
// becomes 0x102030FF.
void TargaImageC::ColourKey() {
  if (m_pixels.empty()) return;
  const uint32_t key = m_pixels[0] & 0xFFFFFF00u;
  for (uint32_t& p : m_pixels) p = (p & 0xFFFFFF00u) == key ? key : (p | 0xFFu);
}

// The picture is fitted into the upper 32 by 24 pixels of a 32 by 32 image. A 64 by 64 source gets
// min(0.5, 0.375) and covers 24 by 24; the rest is transparent fill.
void TargaImageC::FitLieIndicator() {
  if (m_width == 0 || m_height == 0) return;
  const float s = std::min(32.0f / static_cast<float>(m_width), 24.0f / static_cast<float>(m_height));
  Resample(32, 32, s, kLieFill, true);
}

// The larger step keeps the proportions and fits the picture into the top left 255 by 168 pixels.
// A 510 by 168 picture has step 2 and fills 84 rows; the rest of the 256 by 256 image stays
// transparent.
void TargaImageC::FitCoursePicture() {
  const int W = m_width, H = m_height;
  const float step = std::max(static_cast<float>(W) * (1.0f / 255.0f), static_cast<float>(H) * (1.0f / 168.0f));
  std::vector<uint32_t> out(256u * 256u, 0);
  for (int y = 0; y < 168; ++y)
    for (int x = 0; x < 255; ++x) {
      const float sx = static_cast<float>(x) * step, sy = static_cast<float>(y) * step;
      if (sx < static_cast<float>(W) && sy < static_cast<float>(H))
        out[static_cast<size_t>(y) * 256 + x] = Pixel(static_cast<int>(sx), static_cast<int>(sy));
    }
  ReplacePixels(std::move(out), 256, 256);
}

}  // namespace Sablemoor
