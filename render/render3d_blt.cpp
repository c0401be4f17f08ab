// Blt: a (possibly tiled) texture drawn into a screen rectangle as
// pre-transformed quads, one per tile, with alpha blending and alpha test.
#include <algorithm>

#include "prismor/render3d.h"

using namespace gfx;

namespace {

// Position with rhw, diffuse, specular and one texture coordinate pair.
constexpr DWORD kBltFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The fields follow the order Direct3D expects for kBltFvf: 16 bytes of position, 8 of colours and
// 8 of texture coordinates, 32 in all. A change here needs the same change in the format.
struct BltVertex {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};
static_assert(sizeof(BltVertex) == 32);

BltVertex Corner(float x, float y, float u, float v, DWORD diffuse) { return {x, y, 0, 1.0f, diffuse, 0xFFFFFFFF, u, v}; }

}  // namespace

// Checks the tile grid, sets the blend states, then draws one quad per visible tile. rect is both
// input and output: it may be clipped, and after drawing it receives the scaled right and bottom
// edges. The result is that of the last quad drawn, or 0 when no quad is drawn.
HRESULT Render3D::Blt(CRect& rect, CachableTextureC* texture, float scale, bool clipToImage, float alpha) {
  CDirect3DTexture* image = texture ? texture->GetTexture() : nullptr;
  CSize tileSize;
  if (!image || FAILED(image->GetSize(tileSize, 0))) return platform::E_FAIL;
  tileSize.cx = std::max(tileSize.cx, 0);
  tileSize.cy = std::max(tileSize.cy, 0);
  const int tiles = image->GetTileCount();
  CSize imageSize;
  image->GetOriginalSize(imageSize);
  // A tile of no size cannot be laid out.
  if (tileSize.cx == 0 || tileSize.cy == 0) return platform::E_FAIL;
  const int columns = imageSize.cx / tileSize.cx;
  const int rows = imageSize.cy / tileSize.cy;
  // The grid must account for the tile count exactly: a 256x128 image in 64x64 tiles gives 4
  // columns and 2 rows, so 8 tiles are needed. Ruling out zero also protects the divisions by
  // columns and rows below.
  if (columns * rows != tiles || columns == 0 || rows == 0) return platform::E_FAIL;

  float scaleX = scale, scaleY = scale;
  if (clipToImage) {
    // The edges count as inclusive here: a 64-pixel image at left 10 limits right to 73.
    if (rect.right - rect.left > imageSize.cx - 1) rect.right = rect.left + imageSize.cx - 1;
    if (rect.bottom - rect.top > imageSize.cy - 1) rect.bottom = rect.top + imageSize.cy - 1;
  } else {
    // The stretch never goes below scale: at scale 1, a rectangle from 0 to 255 over a 128-pixel
    // image gives 2, while a smaller rectangle keeps 1.
    scaleX = std::max(scale, static_cast<float>(rect.right - rect.left + 1) / imageSize.cx * scale);
    scaleY = std::max(scale, static_cast<float>(rect.bottom - rect.top + 1) / imageSize.cy * scale);
  }

  SetRenderState(D3DRS_ZENABLE, 0);
  SetRenderState(D3DRS_ZWRITEENABLE, 1);
  SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  SetRenderState(D3DRS_SRCBLEND, 5);   // source alpha
  SetRenderState(D3DRS_DESTBLEND, 6);  // inverse source alpha
  SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  SetRenderState(D3DRS_ALPHAREF, 8);
  SetRenderState(D3DRS_ALPHAFUNC, 7);  // greater or equal
  SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetTextureStageState(0, D3DTSS_ALPHAARG2, 0);  // diffuse
  SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  SetTextureStageState(0, D3DTSS_ADDRESSU, 3);  // clamp
  SetTextureStageState(0, D3DTSS_ADDRESSV, 3);
  const DWORD filter = scale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
  SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  SetRenderState(D3DRS_LASTPIXEL, 1);
  const bool hardware = IsHardwarePath();
  if (!hardware) SetRenderState(static_cast<D3DRENDERSTATETYPE>(4), 0);  // texture perspective

  const float right = (rect.right - rect.left) * scaleX + rect.left;
  const float bottom = (rect.bottom - rect.top) * scaleY + rect.top;
  // Alpha goes into the top byte over white: 0.5 gives 127 and so 0x7FFFFFFF. The clamp keeps the
  // value within a byte before the shift.
  const DWORD diffuse = static_cast<DWORD>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24 | 0xFFFFFF;
  const float w0 = static_cast<float>(imageSize.cx / columns) * scaleX;
  const float h0 = static_cast<float>(imageSize.cy / rows) * scaleY;
  HRESULT result = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float x = c * w0 + rect.left;
      const float y = r * h0 + rect.top;
      float w = w0, h = h0, extraU = 0, extraV = 0;
      // The last cells are cut at the rectangle's edge.
      if (hardware && x + w0 - 1 > right) {
        // With right at 100, a 64-wide cell at x 64 is cut to w = 35, and u1 becomes 36 / 64 =
        // 0.5625, so the texture is cropped and not squeezed.
        w = right - x - 1;
        extraU = 1;
      }
      if (hardware && y + h0 - 1 > bottom) {
        h = bottom - y - 1;
        extraV = 1;
      }
      // Cells that begin past the cut edge come out negative and are skipped.
      if (w < 0 || h < 0) continue;
      const float u1 = (extraU + w) / w0;
      const float v1 = (extraV + h) / h0;
      BltVertex quad[4] = {Corner(x, y + h, 0, v1, diffuse), Corner(x, y, 0, 0, diffuse),
                           Corner(x + w, y + h, u1, v1, diffuse), Corner(x + w, y, u1, 0, diffuse)};
      image->SetTileIndex(static_cast<unsigned char>(r * columns + c));
      SetTexture(texture, 0);
      SetMaterial(&DefaultMaterial());
      result = DrawPrimitive(D3DPT_TRIANGLESTRIP, kBltFvf, quad, 2, 0);
    }
  }

  // The second alpha argument and the wrap addressing are put back; the blend, alpha test and
  // filter settings stay as set above.
  SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  SetRenderState(D3DRS_ZWRITEENABLE, 1);
  SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  rect.right = static_cast<int>(right);
  rect.bottom = static_cast<int>(bottom);
  return result;
}
