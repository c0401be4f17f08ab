// Blt's layout of tiles into cells, its states and its failures, read from
// the draws the reference device received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/render/reference_renderer.h"
#include "testsupport/render/tiled_texture.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;
using testsupport::TiledTexture;

// Draws images through Blt and checks the draws and state calls that the reference device
// recorded. Cells turns each recorded strip of four vertices into a rectangle with its tile,
// colour and far texture coordinates, reading them through this 32-byte vertex layout. The log
// adds up from call to call, so a test clears it after making its image and before the Blt it
// examines.
struct BltVertex {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};

// u1 and v1 belong to the right and bottom edges; the near coordinates are not kept because Cells
// expects them to be 0.
struct Cell {
  float x, y, w, h, u1, v1;
  IDirect3DBaseTexture8* tile;
  DWORD diffuse;
};

class BltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ref_);
    ASSERT_EQ(ref_.Renderer().BeginScene(), 0);
  }
  void TearDown() override { ref_.Renderer().EndScene(); }
  // A 512 x 512 image in 2 x 2 tiles of 256 x 256.
  void MakeImage(int columns = 2, int rows = 2) {
    ASSERT_TRUE(Tiles().Create(ref_.DeviceInterface(), 256, 256, columns, rows, [](int, int) { return 0xFFFFFFFFu; }));
  }
  TiledTexture& Tiles() { return *static_cast<TiledTexture*>(image_.GetTexture()); }
  IDirect3DBaseTexture8* Tile(unsigned char index) {
    // This changes the tile selected in the image itself, so the tests ask for tiles only after
    // the Blt under test.
    Tiles().SetTileIndex(index);
    return static_cast<IDirect3DTexture8*>(Tiles());
  }
  // The quads drawn since the log was cleared, as cells.
  std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    for (const DrawRecord& d : ref_.Device().Draws()) {
      EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
      EXPECT_EQ(d.primitiveCount, 2u);
      EXPECT_EQ(d.vertexShader, 0x1C4u);
      BltVertex v[4];
      std::memcpy(v, d.vertices.data(), sizeof v);
      // Corners in strip order: bottom-left, top-left, bottom-right, top-right.
      EXPECT_EQ(v[0].x, v[1].x);
      EXPECT_EQ(v[1].y, v[3].y);
      EXPECT_EQ(v[1].u, 0.0f);
      EXPECT_EQ(v[1].v, 0.0f);
      EXPECT_EQ(v[0].specular, 0xFFFFFFFFu);
      EXPECT_EQ(v[0].rhw, 1.0f);
      // Width comes from the two top corners, height from the two left ones: x of 256 and 299 give
      // a width of 43.
      cells.push_back({v[1].x, v[1].y, v[3].x - v[1].x, v[0].y - v[1].y, v[3].u, v[0].v, d.texture0, v[0].diffuse});
    }
    return cells;
  }

  // Declared before image_, so it exists when the image handle is constructed and outlives it.
  ReferenceRenderer ref_;
  CachableTextureC image_;
};

TEST_F(BltTest, ClipsTheLastColumnAndRow) {
  MakeImage();
  ref_.Device().ClearLog();
  CRect rect(0, 0, 300, 300);
  ASSERT_EQ(ref_.Renderer().Blt(rect, &image_, 1.0f, true, 1.0f), 0);
  const std::vector<Cell> cells = Cells();
  ASSERT_EQ(cells.size(), 4u);
  const float clipped = 300 - 256 - 1;  // right' - x - 1
  // Cells are expected row by row, in the order of the tile indices; clipped is 43 here.
  const float expected[4][4] = {{0, 0, 256, 256}, {256, 0, clipped, 256}, {0, 256, 256, clipped},
                                {256, 256, clipped, clipped}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cells[i].x, expected[i][0]) << i;
    EXPECT_EQ(cells[i].y, expected[i][1]) << i;
    EXPECT_EQ(cells[i].w, expected[i][2]) << i;
    EXPECT_EQ(cells[i].h, expected[i][3]) << i;
    EXPECT_EQ(cells[i].tile, Tile(static_cast<unsigned char>(i))) << i;
    EXPECT_EQ(cells[i].diffuse, 0xFFFFFFFFu);
  }
  // A clipped cell reaches one texel further than its width.
  EXPECT_FLOAT_EQ(cells[1].u1, (clipped + 1) / 256);
  // A full cell ends at exactly 1, while the clipped ones end at 44 / 256 = 0.171875.
  EXPECT_FLOAT_EQ(cells[0].u1, 1.0f);
  EXPECT_FLOAT_EQ(cells[3].v1, (clipped + 1) / 256);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 300);
}

TEST_F(BltTest, SkipsCellsOfNegativeWidth) {
  MakeImage();
  ref_.Device().ClearLog();
  // The second column would be 200 - 256 - 1 = -57 wide and is left out. The second row is 500 -
  // 256 - 1 = 243 high, so tiles 0 and 2 remain.
  CRect rect(0, 0, 200, 500);
  ASSERT_EQ(ref_.Renderer().Blt(rect, &image_, 1.0f, true, 0.5f), 0);
  const std::vector<Cell> cells = Cells();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].tile, Tile(0));
  EXPECT_EQ(cells[1].tile, Tile(2));
  EXPECT_EQ(cells[1].y, 256.0f);
  EXPECT_EQ(cells[0].w, 200 - 0 - 1.0f);
  // Half of 255 is 127.5, which is cut to 0x7F in the alpha byte; the colour stays white.
  EXPECT_EQ(cells[0].diffuse, 0x7FFFFFFFu);
}

TEST_F(BltTest, AlphaIsClampedAndTheStatesFollowTheOrder) {
  MakeImage(1, 1);
  const struct {
    float alpha;
    DWORD diffuse;
  } cases[] = {{2.0f, 0xFFFFFFFF}, {-1.0f, 0x00FFFFFF}};
  for (auto c : cases) {
    ref_.Device().ClearLog();
    CRect rect(10, 10, 20, 20);
    ASSERT_EQ(ref_.Renderer().Blt(rect, &image_, 1.0f, true, c.alpha), 0);
    // An alpha of 0 still produces a draw.
    ASSERT_EQ(Cells().size(), 1u);
    EXPECT_EQ(Cells()[0].diffuse, c.diffuse) << c.alpha;
  }
  // The z-write state is set on, before the draw and after it.
  const std::vector<std::string> before = {
      "SetRenderState(7,0x0)",         "SetRenderState(14,0x1)",       "SetRenderState(27,0x1)",
      "SetRenderState(19,0x5)",        "SetRenderState(20,0x6)",       "SetRenderState(15,0x1)",
      "SetRenderState(24,0x8)",        "SetRenderState(25,0x7)",       "SetTextureStageState(0,4,0x4)",
      "SetTextureStageState(0,5,0x2)", "SetTextureStageState(0,6,0x0)", "SetTextureStageState(1,1,0x1)",
      "SetTextureStageState(1,4,0x1)", "SetTextureStageState(0,13,0x3)", "SetTextureStageState(0,14,0x3)",
      "SetTextureStageState(0,16,0x1)", "SetTextureStageState(0,17,0x1)", "SetRenderState(16,0x1)",
      "SetTexture(0,texture)",         "SetMaterial",                  "SetVertexShader(0x1c4)",
      "DrawPrimitiveUP(5,2,32)",       "SetTextureStageState(0,6,0x1)", "SetRenderState(14,0x1)",
      "SetTextureStageState(0,13,0x1)", "SetTextureStageState(0,14,0x1)"};
  // The log is cleared on each pass, so these are the calls of the last case alone. The lists must
  // agree in order and length: a state added to Blt, or moved, has to be changed here as well.
  EXPECT_EQ(ref_.Device().Calls(), before);
}

TEST_F(BltTest, ScaleStretchesWithLinearFiltering) {
  MakeImage(1, 1);
  ref_.Device().ClearLog();
  // Not clipped to the image: the scale grows to cover the rectangle.
  CRect rect(0, 0, 1023, 255);
  ASSERT_EQ(ref_.Renderer().Blt(rect, &image_, 1.0f, false, 1.0f), 0);
  // 1023 is just under four image widths of 256 and the right edge is expected at 4 times its
  // value; the height of 255 fits into one image and keeps its value. Blt writes the scaled
  // rectangle back to the caller.
  EXPECT_EQ(rect.right, 4 * 1023);
  EXPECT_EQ(rect.bottom, 255);
  ref_.Device().ClearLog();
  CRect small(0, 0, 100, 100);
  ASSERT_EQ(ref_.Renderer().Blt(small, &image_, 2.0f, true, 1.0f), 0);
  const auto& calls = ref_.Device().Calls();
  // At scale 1 the same state is set to 0x1, as the list in the test above shows.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTextureStageState(0,16,0x2)"), calls.end());
  EXPECT_EQ(small.right, 200);
}

TEST_F(BltTest, FailsBeforeTouchingAnyState) {
  // No texture in the handle, and a tile count that does not match the image.
  ref_.Device().ClearLog();
  CRect rect(0, 0, 10, 10);
  EXPECT_EQ(ref_.Renderer().Blt(rect, &image_, 1.0f, true, 1.0f), platform::E_FAIL);
  EXPECT_EQ(ref_.Renderer().Blt(rect, nullptr, 1.0f, true, 1.0f), platform::E_FAIL);
  struct OddTiles : TiledTexture {
    // Three tiles cannot fill the 2 x 2 grid created below, which needs four.
    unsigned char GetTileCount() override { return 3; }
  };
  DisplayLink link = GetDisplayLink();
  link.createTexture = [] { return static_cast<CDirect3DTexture*>(new OddTiles); };
  // The changed link is in place only while the handle is constructed, so that this handle alone
  // gets the odd texture.
  const DisplayLink previous = SetDisplayLink(link);
  CachableTextureC handle;
  SetDisplayLink(previous);
  ASSERT_TRUE(static_cast<TiledTexture*>(handle.GetTexture())
                  ->Create(ref_.DeviceInterface(), 8, 8, 2, 2, [](int, int) { return 0u; }));
  // Cleared again so that calls made while creating the tiles cannot count against Blt.
  ref_.Device().ClearLog();
  EXPECT_EQ(ref_.Renderer().Blt(rect, &handle, 1.0f, true, 1.0f), platform::E_FAIL);
  EXPECT_TRUE(ref_.Device().Calls().empty());
  // A failed Blt must leave the caller's rectangle unscaled too.
  EXPECT_EQ(rect.right, 10);
}

}  // namespace
