// render-scene [output.png] [WIDTHxHEIGHT]: draws a test scene through
// Prismor's hardware-path renderer on the reference device (a lit,
// textured, fogged terrain patch under a sky, with alpha-blended sprites
// blitted over it) and writes the frame as a PNG for a person to look at.
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "prismor/state_restore.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/render/tiled_texture.h"
#include "tools/render-scene/png_writer.h"

using namespace gfx;
using testsupport::ReferenceRenderer;
using testsupport::TiledTexture;

namespace {

// The grid has 49 x 49 = 2401 vertices. Above 255 cells a side the vertex numbers would no longer
// fit the 16-bit indices.
constexpr int kCells = 48;
constexpr float kExtent = 400;  // the patch is kExtent x kExtent, centred on the origin
// Red, green, blue. It serves as both background and fog colour, so distant ground fades into the
// sky.
constexpr uint8_t kSky[3] = {0x9F, 0xC8, 0xE8};

// The amplitudes 14 and 6 keep the ground within 20 units of zero.
float Height(float x, float z) { return 14 * std::sin(x / 45) * std::cos(z / 60) + 6 * std::sin((x + z) / 23); }

// Vertices go out row by row, x running fastest; TerrainIndices relies on this order.
std::vector<D3DVERTEX> TerrainVertices() {
  std::vector<D3DVERTEX> vertices;
  const float step = kExtent / kCells;
  for (int j = 0; j <= kCells; ++j) {
    for (int i = 0; i <= kCells; ++i) {
      const float x = -kExtent / 2 + i * step, z = -kExtent / 2 + j * step;
      // The normal from the slopes of the height field.
      const float dx = (Height(x + 1, z) - Height(x - 1, z)) / 2, dz = (Height(x, z + 1) - Height(x, z - 1)) / 2;
      // The surface y = Height(x, z) has the normal (-dx, 1, -dz) before scaling. The 1 keeps the
      // length above zero even on level ground.
      const float length = std::sqrt(dx * dx + 1 + dz * dz);
      // One texture repeat covers 25 units, so the coordinates run from -8 to 8 across the patch.
      vertices.push_back({x, Height(x, z), z, -dx / length, 1 / length, -dz / length, x / 25, z / 25});
    }
  }
  return vertices;
}

std::vector<unsigned short> TerrainIndices() {
  std::vector<unsigned short> indices;
  auto at = [](int i, int j) { return static_cast<unsigned short>(j * (kCells + 1) + i); };
  // Two triangles a cell share the diagonal from (i, j) to (i + 1, j + 1), both clockwise seen
  // from above. The first cell gives 0, 49, 50 and 0, 50, 1.
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i)
      indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)});
  return indices;
}

// Grass: green with a darker mown stripe and a little speckle.
uint32_t Grass(int x, int y) {
  const bool stripe = (x / 16) % 2 == 0;
  // The speckle is 0 to 30 in steps of 3, so green peaks at 180 and no channel spills into its
  // neighbour when shifted.
  const int speckle = ((x * 7 + y * 13) % 11) * 3;
  const int g = (stripe ? 150 : 120) + speckle, r = 50 + speckle / 2, b = 40;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// A soft white-and-red disc whose edge fades out.
uint32_t Marker(int x, int y) {
  // The centre of a 32 x 32 image lies at 15.5. At (31, 15) d is about 0.97 and alpha 15; in the
  // corners d exceeds 1 and alpha is 0.
  const float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy) / 16;
  const int alpha = d >= 1 ? 0 : static_cast<int>(255 * (1 - d * d));
  const bool ring = d > 0.45f && d < 0.7f;
  return static_cast<uint32_t>(alpha) << 24 | (ring ? 0xD02020u : 0xF8F8F8u);
}

// Parses into locals first, so a refused size leaves width and height unchanged.
bool ParseSize(const char* text, UINT& width, UINT& height) {
  unsigned w = 0, h = 0;
  if (std::sscanf(text, "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 4096 || h > 4096) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "render-scene.png";
  ReferenceRenderer::Options options;
  options.width = 640;
  options.height = 480;
  options.setUp = false;
  if (argc > 2 && !ParseSize(argv[2], options.width, options.height)) {
    std::fprintf(stderr, "render-scene: the size is WIDTHxHEIGHT, at most 4096x4096\n");
    return 2;
  }
  ReferenceRenderer ref(options);
  if (!ref) {
    std::fprintf(stderr, "render-scene: the reference device cannot be made\n");
    return 1;
  }
  CDirect3DDevice8& r = ref.Renderer();
  r.SetSunPosition(0.45f, -0.75f, 0.5f, 0, 0);
  r.SetBackgroundColor(kSky[0], kSky[1], kSky[2]);
  r.CreateFromDD(ref.Display(), static_cast<int>(options.width), static_cast<int>(options.height));
  r.SetProjection(1, 1000, 0.8f);
  // The second vector lies 30 units before the patch's near edge at z = -200 and well above its
  // highest ground.
  r.SetViewer(D3DXVECTOR3(0.1f, -0.22f, 1), D3DXVECTOR3(-20, 55, -230), 0);

  CachableTextureC grass, marker;
  // The cast is unchecked: the texture objects handed out in this program must really be
  // TiledTexture.
  auto* grassTiles = static_cast<TiledTexture*>(grass.GetTexture());
  auto* markerTiles = static_cast<TiledTexture*>(marker.GetTexture());
  if (!grassTiles->Create(ref.DeviceInterface(), 64, 64, 1, 1, Grass) ||
      !markerTiles->Create(ref.DeviceInterface(), 32, 32, 1, 1, Marker)) {
    std::fprintf(stderr, "render-scene: the textures cannot be made\n");
    return 1;
  }

  // Depth is cleared along with colour because the terrain is drawn with the depth test on.
  r.Clear(nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  if (FAILED(r.BeginScene())) return 1;
  {
    // The braces end this scope before the sprites are drawn; each sprite then opens its own.
    StateRestoreC scope(&r);
    r.SetRenderState(D3DRS_ZENABLE, 1);
    r.SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    r.SetRenderState(D3DRS_FOGENABLE, 1);
    r.SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u | kSky[0] << 16 | kSky[1] << 8 | kSky[2]);
    r.SetRenderState(D3DRS_FOGVERTEXMODE, 3);  // linear
    const float fogStart = 120, fogEnd = 520;
    // Render states are passed as DWORD, and Direct3D expects the bits of the float here: 120.0f
    // goes in as 0x42F00000, not as the integer 120.
    r.SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
    r.SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));
    r.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    r.SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    CD3DMaterial material;
    // White diffuse and ambient leave the colour to the texture and the light.
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    r.SetCurrentTexture(&grass, &material);
    std::vector<D3DVERTEX> vertices = TerrainVertices();
    std::vector<unsigned short> indices = TerrainIndices();
    // The format flags must match the field order in TerrainVertices: position, normal, one
    // texture coordinate pair.
    r.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, vertices.data(),
                           static_cast<DWORD>(vertices.size()), indices.data(), static_cast<DWORD>(indices.size()), 0);
  }
  // Sprites over the terrain, each blitted at its own scale.
  const struct {
    int x, y;
    float scale, alpha;
  } sprites[] = {{60, 40, 1.0f, 1.0f}, {300, 200, 2.0f, 0.8f}, {480, 330, 1.5f, 0.6f}, {150, 360, 3.0f, 0.5f}};
  for (const auto& s : sprites) {
    StateRestoreC scope(&r);
    CRect rect(s.x, s.y, s.x + 31, s.y + 31);
    r.Blt(rect, &marker, s.scale, true, s.alpha);
  }
  r.EndScene();
  r.Present(nullptr, nullptr, nullptr, nullptr);

  std::string error;
  if (!WritePng(output, static_cast<int>(options.width), static_cast<int>(options.height),
                [&](int x, int y) { return ref.BackBufferPixel(x, y); }, error)) {
    std::fprintf(stderr, "render-scene: %s\n", error.c_str());
    return 1;
  }
  // Only the path goes to standard output; errors go to standard error, so a script can capture
  // the name.
  std::printf("%s\n", output.c_str());
  return 0;
}
