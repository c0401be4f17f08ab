// Glyph fonts: finding a record in the list or its file, rasterising a face
// into a glyph texture, and the two recorded state blocks of drawing.
#include "prismor/d3d_font.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/glyphs/gdi_text.h"
#include "render/glyph_font_store.h"

using namespace gfx;

// Supplies glyph textures and the coordinates of each character in them. InitDeviceObjects asks
// CreateFontA for a record from this shared list or from a file, and falls back to Rasterise,
// which draws the characters into a bitmap, converts them to a texture, and stores the result in
// both places. The records own the textures; a CD3DFont only borrows the pointer and copies the
// coordinates. RestoreDeviceObjects needs the device and texture set by initialisation, and
// InvalidateDeviceObjects has to run while the device is still known.
std::list<FarrowbyFont*> CD3DFont::m_FontList;

namespace {

constexpr int kBoldWeight = 700;
constexpr int kRegularWeight = 400;
constexpr int kFirstCode = 32;
constexpr int kBestScoreStart = 1000;

// The difference of the first differing characters after folding to lower case.
int CompareNoCase(const char* a, const char* b) {
  // Equality is a result of 0, but the size of the difference matters too, as FindClosestFont
  // weighs it: "Arial" against "Courier" gives 'a' - 'c' = -2.
  for (;; ++a, ++b) {
    const int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Copies a face name, cut to what the destination holds.
void CopyFace(char* out, size_t size, const char* face) {
  // One byte is reserved for the terminator, so size must be at least 1; with size 4, "Arial"
  // becomes "Ari".
  const size_t length = strnlen(face, size - 1);
  std::memcpy(out, face, length);
  out[length] = 0;
}

bool SameValues(const FarrowbyFont& record, const char* face, int height, bool bold, bool italic) {
  return CompareNoCase(record.face, face) == 0 && record.height == height && (record.bold != 0) == bold &&
         (record.italic != 0) == italic;
}

// Deletes the texture along with the record, so a font that took its pointer from this record must
// no longer use it.
void FreeRecord(FarrowbyFont* record) {
  if (!record) return;
  delete record->texture;
  delete record;
}

// Texture size by height (the height may become 20).
void TextureSizeFor(int& height, DWORD& width, DWORD& textureHeight) {
  if (height > 19) {
    // Larger heights share the raster of 20 and are enlarged when drawn: a request for 36 gets 20
    // here and a height scale of 1.8 in Rasterise.
    height = 20;
    width = textureHeight = 512;
  } else if (height >= 14) {
    width = 512, textureHeight = 256;
  } else if (height >= 10) {
    width = textureHeight = 256;
  } else {
    width = 256, textureHeight = 128;
  }
}

// Owns the memory context, its DIB section and the typeface of one rasterising.
struct GlyphCanvas {
  platform::HDC dc = nullptr;
  platform::HBITMAP bitmap = nullptr;
  platform::HFONT font = nullptr;
  // Points into the DIB section's memory, so it is valid only as long as bitmap and is not freed
  // separately.
  uint32_t* bits = nullptr;
  ~GlyphCanvas() {
    // The context goes first, because the bitmap and the font may still be selected into it.
    if (dc) platform::DeleteDC(dc);
    if (bitmap) platform::DeleteObject(bitmap);
    if (font) platform::DeleteObject(font);
  }
};

}  // namespace

CD3DFont::CD3DFont(const char* face, unsigned long height, unsigned long flags)
    : m_height(DWORD(height)), m_flags(DWORD(flags)) {
  CopyFace(m_face, sizeof m_face, face ? face : "");
}

CD3DFont::~CD3DFont() {
  // Must come before m_device is cleared, since the state blocks are deleted through it. The
  // texture is left alone: it belongs to the record in the list.
  InvalidateDeviceObjects();
  m_device = nullptr;
}

const float* CD3DFont::GetCoordinates(unsigned char code) const {
  // Each entry holds left, top, right and bottom as fractions of the texture. 'A', code 65, is
  // entry 33; control codes share the entry of the space.
  return m_coordinates[code >= kFirstCode ? code - kFirstCode : 0];
}

std::string CD3DFont::FontFolder() {
  const std::string install = GetInstallDir();
  if (install.empty()) return {};  // no install folder: no files
  const std::string folder = platform::JoinPath(install, "data/images/fonts");
  const auto resolved = platform::ResolveCaseInsensitive(folder);
  // An unresolved folder still yields a path.
  return resolved ? resolved->string() : folder;
}

std::string CD3DFont::FontFileName(const std::string& folder, const char* face, int height, bool bold, bool italic) {
  // The fonts folder is writable by every local user: a face that names
  // another folder, or an empty one, gets no file.
  if (folder.empty() || !face || !*face || std::strpbrk(face, "/\\")) return {};
  char name[128];
  // The name carries all values that identify a record, so bold Arial of height 12 becomes "Arial
  // 12 1 0.qzf".
  std::snprintf(name, sizeof name, "%s %d %d %d.qzf", face, height, bold ? 1 : 0, italic ? 1 : 0);
  const std::string path = platform::JoinPath(folder, name);
  const auto resolved = platform::ResolveCaseInsensitive(path);
  return resolved ? resolved->string() : path;
}

// The record returned stays owned by the list.
FarrowbyFont* CD3DFont::FindExactFont(char* face, int height, bool bold, bool italic) {
  for (FarrowbyFont* record : m_FontList)
    if (SameValues(*record, face, height, bold, italic)) return record;
  return nullptr;
}

// Returns the record with the lowest penalty, or null when none scores below 1000. On a tie the
// earlier record stays, as only a lower score replaces it.
FarrowbyFont* CD3DFont::FindClosestFont(char* face, int height, bool bold, bool italic) {
  FarrowbyFont* best = nullptr;
  int bestScore = kBestScoreStart;
  for (FarrowbyFont* record : m_FontList) {
    // Asked for bold Arial 12, a regular Arial 13 scores 1 + 4 = 5, while a bold Courier 12 scores
    // 12 * 2 = 24. Only the first differing letter of the faces counts.
    const int score = std::abs(int(record->bold) - int(bold)) + 2 * std::abs(int(record->italic) - int(italic)) +
                      4 * std::abs(record->height - height) + 12 * std::abs(CompareNoCase(record->face, face));
    if (score < bestScore) bestScore = score, best = record;
  }
  return best;
}

// Looks in the list, then in the file, and adds a record read from the file to the list. Null
// means that neither had the font, which sends InitDeviceObjects on to Rasterise.
FarrowbyFont* CD3DFont::CreateFontA(Render3D* device, char* face, int height, bool bold, bool italic) {
  if (FarrowbyFont* found = FindExactFont(face, height, bold, italic)) return found;
  // Zeroed, so that after a failed read FreeRecord finds either a null texture or the one the
  // reader put there.
  auto* record = new FarrowbyFont{};
  CopyFace(record->face, sizeof record->face, face);
  record->height = height;
  record->bold = bold ? 1 : 0;
  record->italic = italic ? 1 : 0;
  if (!ReadGlyphFontRecord(record, device, FontFileName(FontFolder(), face, height, bold, italic))) {
    FreeRecord(record);
    return nullptr;
  }
  m_FontList.push_back(record);
  return record;
}

// The coordinates are copied but the texture is shared with the list, so the record has to outlive
// the use of this font.
void CD3DFont::TakeRecord(const FarrowbyFont& record) {
  m_texture = record.texture;
  m_textureWidth = record.textureWidth;
  m_textureHeight = record.textureHeight;
  std::memcpy(m_coordinates, record.coordinates, sizeof m_coordinates);
}

HRESULT CD3DFont::InitDeviceObjects(Render3D* device) {
  // Faces that do not fit the record are refused like a face that cannot be made.
  if (!device || std::strlen(m_face) >= sizeof FarrowbyFont::face) return platform::E_FAIL;
  // Done before the lookup, so that a bold request at height 7 searches, names its file and
  // rasterises as regular.
  if ((m_flags & kFontBold) && m_height == 7) m_flags &= ~kFontBold;
  const int requested = int(m_height);
  const bool bold = m_flags & kFontBold, italic = m_flags & kFontItalic;
  if (FarrowbyFont* record = CreateFontA(device, m_face, requested, bold, italic)) {
    TakeRecord(*record);
    m_device = device;
    m_height = DWORD(record->height);
    m_textScale = 1.0f;
    // Drawing multiplies glyph sizes by this ratio. A record already in the list matched the
    // requested height, so it gives 1.
    m_heightScale = float(requested) / float(record->height);
    return 0;
  }
  return Rasterise(device, requested);
}

// Draws the glyphs at a height TextureSizeFor allows and leaves a finished texture, coordinates
// and a list record. Failures after the texture is created delete it and reset the pointer, while
// canvas releases its own objects on every return.
HRESULT CD3DFont::Rasterise(Render3D* device, int requested) {
  m_device = device;
  int height = requested;
  TextureSizeFor(height, m_textureWidth, m_textureHeight);
  CD3DDeviceDesc caps;
  // A limit below the chosen width makes the texture square at that limit: 512 by 256 becomes 256
  // by 256 on a device that allows 256. A reported 0 counts as no limit.
  if (device->GetDeviceCaps(caps) == 0 && caps.MaxTextureWidth != 0 && caps.MaxTextureWidth < m_textureWidth)
    m_textureWidth = m_textureHeight = caps.MaxTextureWidth;
  m_height = DWORD(height);
  m_heightScale = float(requested) / float(height);
  m_textScale = 1.0f;

  // Only forgotten, not deleted, as an earlier texture belongs to its list record. Starting from
  // null also lets the failure branch delete whatever the call left.
  m_texture = nullptr;
  const HRESULT created = device->D3DXCreateTextureManaged(m_textureWidth, m_textureHeight, m_texture, 1, 0,
                                                           D3DFMT_A4R4G4B4);
  if (created != 0) {
    delete m_texture;
    m_texture = nullptr;
    return created;
  }

  GlyphCanvas canvas;
  canvas.dc = platform::CreateCompatibleDC(nullptr);
  platform::BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so its row n matches row n of the texture in
  // the copy below. At 32 bits a pixel the rows have no padding.
  info.bmiHeader = {sizeof(platform::BITMAPINFOHEADER), int32_t(m_textureWidth), -int32_t(m_textureHeight), 1, 32,
                    platform::BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  canvas.bitmap = platform::CreateDIBSection(canvas.dc, &info, platform::DIB_RGB_COLORS, &bits, nullptr, 0);
  canvas.bits = static_cast<uint32_t*>(bits);
  platform::SetMapMode(canvas.dc, platform::MM_TEXT);
  const int weight = (m_flags & kFontBold) ? kBoldWeight : kRegularWeight;
  // Converts points to pixels: 12 points at 96 dots per inch are 12 * 96 / 72 = 16. The minus sign
  // asks for that character height without the internal leading.
  canvas.font = platform::CreateFontA(
      -platform::MulDiv(height, int(platform::GetDeviceCaps(canvas.dc, platform::LOGPIXELSY) * m_textScale), 72), 0, 0,
      0, weight, (m_flags & kFontItalic) ? 1 : 0, 0, 0, platform::DEFAULT_CHARSET, platform::OUT_TT_ONLY_PRECIS,
      platform::CLIP_DEFAULT_PRECIS, platform::ANTIALIASED_QUALITY, 0x40, m_face);
  // One check for all three objects, made before anything is drawn or the bits are read.
  if (!canvas.dc || !canvas.bits || !canvas.font) {
    delete m_texture;
    m_texture = nullptr;
    return platform::E_FAIL;
  }
  platform::SelectObject(canvas.dc, canvas.bitmap);
  platform::SelectObject(canvas.dc, canvas.font);
  // White on black makes each colour byte equal to the glyph's coverage, which is why the
  // conversion can read the blue byte alone.
  platform::SetTextColor(canvas.dc, 0xFFFFFF);
  platform::SetBkColor(canvas.dc, 0x000000);
  platform::SetTextAlign(canvas.dc, platform::TA_TOP);

  // Characters side by side, a free column between neighbours; a row that
  // would not fit below the last ends the placing.
  std::memset(m_coordinates, 0, sizeof m_coordinates);
  // x is the drawing position and the box begins one column to its left. A character 10 wide at x
  // = 1 fills columns 0 to 10; the next x is 13, its box starts at 12 and column 11 stays free.
  int x = 1, y = 0;
  const int width = int(m_textureWidth), textureHeight = int(m_textureHeight);
  for (int code = kFirstCode; code < kFirstCode + kRasterisedGlyphs; ++code) {
    const char text = char(code);
    platform::SIZE size{};
    platform::GetTextExtentPoint32A(canvas.dc, &text, 1, &size);
    if (x + size.cx + 1 > width) {
      x = 1;
      y += size.cy + 1;
    }
    // Characters that find no room keep the zeroed coordinates, so they have no width or height
    // when drawn.
    if (y + size.cy > textureHeight) break;
    // Ink overhanging the character's box is cut, so that no neighbour's ink
    // shows in it.
    const platform::RECT box{x - 1, y, x + size.cx, y + size.cy};
    platform::ExtTextOutA(canvas.dc, x, y, platform::ETO_CLIPPED, &box, &text, 1, nullptr);
    float* entry = m_coordinates[code - kFirstCode];
    entry[0] = float(x - 1) / float(width);
    entry[1] = float(y) / float(textureHeight);
    // The box is one column wider than the measured character; the text code takes that 1 off
    // again when it advances the pen.
    entry[2] = float(x + size.cx) / float(width);
    entry[3] = float(y + size.cy) / float(textureHeight);
    x += size.cx + 2;
  }

  // Coverage into alpha: the top four bits of the blue byte, squared.
  {
    CDirect3DTexture* texture = m_texture->GetTexture();
    D3DLOCKED_RECT locked{};
    D3DSURFACE_DESC desc{};
    if (!texture || texture->Lock(locked, desc, 0) != 0 || !locked.pBits) {
      delete m_texture;
      m_texture = nullptr;
      return platform::E_FAIL;
    }
    // The smaller sizes bound the copy, so neither the bitmap nor the locked surface is overrun if
    // their dimensions differ.
    const int rows = std::min(textureHeight, int(desc.Height)), columns = std::min(width, int(desc.Width));
    for (int row = 0; row < rows; ++row) {
      // Texture rows are stepped by Pitch in bytes, as the surface may pad them; the bitmap is
      // stepped by its width in pixels.
      auto* texel = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(row) * locked.Pitch);
      const uint32_t* pixel = canvas.bits + size_t(row) * size_t(width);
      for (int column = 0; column < columns; ++column) {
        const int a = int(pixel[column] & 0xFF) >> 4;
        const double level = double(a) / 15.0;
        // The result is white with coverage in the top four bits. A blue byte of 0x80 gives a = 8,
        // then 64 / 225 * 15 = 4.27, cut to 4, and the texel 0x4FFF.
        texel[column] = a == 0 ? 0 : uint16_t(int(level * level * 15.0) << 12 | 0x0FFF);
      }
    }
    texture->Unlock();
  }

  auto* record = new FarrowbyFont{};
  CopyFace(record->face, sizeof record->face, m_face);
  record->textureWidth = m_textureWidth;
  record->textureHeight = m_textureHeight;
  record->bold = weight != kRegularWeight ? 1 : 0;
  record->italic = (m_flags & kFontItalic) ? 1 : 0;
  // The rasterised height is recorded, not the requested one, since it describes the pixels in the
  // texture.
  record->height = height;
  record->texture = m_texture;
  std::memcpy(record->coordinates, m_coordinates, sizeof record->coordinates);
  WriteGlyphFontRecord(*record, FontFileName(FontFolder(), m_face, height, record->bold, record->italic));
  // From here the list owns the texture, and m_texture is a borrowed pointer like one set by
  // TakeRecord.
  m_FontList.push_back(record);
  return 0;
}

HRESULT CD3DFont::RestoreDeviceObjects() {
  if (!m_device) return 0;
  // Both blocks record the same states because the recording fixes which states a block covers.
  // Drawing later captures the caller's current values into the saved block, so a state changed
  // while drawing text must be listed here, or it would not be put back.
  for (DWORD* block : {&m_savedStateBlock, &m_drawingStateBlock}) {
    m_device->BeginStateBlock();
    m_device->SetTexture(m_texture, 0);
    static constexpr std::pair<D3DRENDERSTATETYPE, DWORD> kRenderStates[] = {
        {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5},  {D3DRS_DESTBLEND, 6},
        {D3DRS_ALPHATESTENABLE, 1},  {D3DRS_ALPHAREF, 8},  {D3DRS_ALPHAFUNC, 7},
        {D3DRS_FILLMODE, 3},         {D3DRS_CULLMODE, 3},  {D3DRS_ZENABLE, 0},
        {D3DRS_STENCILENABLE, 0},    {D3DRS_CLIPPING, 1},  {D3DRS_EDGEANTIALIAS, 0},
        {D3DRS_CLIPPLANEENABLE, 0},  {D3DRS_VERTEXBLEND, 0}, {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
        {D3DRS_FOGENABLE, 0}};
    for (auto [state, value] : kRenderStates) m_device->SetRenderState(state, value);
    static constexpr std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> kStage0[] = {
        {D3DTSS_COLOROP, 4},   {D3DTSS_COLORARG1, 2}, {D3DTSS_COLORARG2, 0},     {D3DTSS_ALPHAOP, 4},
        {D3DTSS_ALPHAARG1, 2}, {D3DTSS_ALPHAARG2, 0}, {D3DTSS_MINFILTER, 1},     {D3DTSS_MAGFILTER, 1},
        {D3DTSS_MIPFILTER, 0}, {D3DTSS_TEXCOORDINDEX, 0}, {D3DTSS_TEXTURETRANSFORMFLAGS, 0}};
    for (auto [type, value] : kStage0) m_device->SetTextureStageState(0, type, value);
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, 1);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, 1);
    // Ends the recording and stores the new handle in the member that block points to.
    m_device->EndStateBlock(block);
  }
  return 0;
}

HRESULT CD3DFont::InvalidateDeviceObjects() {
  if (m_device) {
    if (m_savedStateBlock) m_device->DeleteStateBlock(m_savedStateBlock);
    if (m_drawingStateBlock) m_device->DeleteStateBlock(m_drawingStateBlock);
  }
  // Cleared handles make a second call do nothing, as happens when the destructor follows an
  // explicit call.
  m_savedStateBlock = m_drawingStateBlock = 0;
  return 0;
}

// Only drops the device pointer. InvalidateDeviceObjects has to come first, because without a
// device it cannot delete the state blocks.
HRESULT CD3DFont::DeleteDeviceObjects() {
  m_device = nullptr;
  return 0;
}

// Frees the textures of all fonts at once, so it belongs after the last drawing with any of them.
void CD3DFont::CleanUpFonts() {
  for (FarrowbyFont* record : m_FontList) FreeRecord(record);
  m_FontList.clear();
}
