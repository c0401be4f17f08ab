/*
 * Rasterises Windows-1252 text into 32-bit pixel buffers behind handle-based drawing calls. A
 * handle is the address of a heap object: a context points at one bitmap and one font, owns
 * neither, and must have a font selected before measuring and both before drawing. Creating a font
 * picks a face through fontconfig, opens and sizes it with FreeType and stores its cell metrics.
 * Drawing then loads glyph after glyph into the face's slot, renders its coverage and blends the
 * text colour into the bitmap. One mutex guards FreeType, the font set and the glyph slots.
 */
#include "platform/glyphs/gdi_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp1252.h"

namespace platform {

namespace {

// A 12-point size becomes 12 * 96 / 72 = 16 pixels an em.
constexpr int kDpi = 96;
constexpr size_t kFaceNameLimit = 31;  // the platform's face names hold 32 bytes with the NUL
// The slant of a face drawn oblique: about 12 degrees, in 16.16.
constexpr FT_Fixed kObliqueShear = 0x0366A;

// AsObject checks this tag before a handle is cast to its concrete type.
enum class ObjectKind : uint32_t { kBitmap = 0x42495431, kFont = 0x464F4E54 };

// Handles travel as void* and are read back as GdiObject*, so this must stay the first base of
// each object type. The virtual destructor lets DeleteObject delete through the base.
struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  ObjectKind kind;
};

struct Bitmap : GdiObject {
  Bitmap() : GdiObject(ObjectKind::kBitmap) {}
  int width = 0;
  int height = 0;
  // CreateDIBSection hands out the address of this storage, so it must not be resized while the
  // bitmap lives.
  std::vector<uint32_t> pixels;  // top-down, 0x00RRGGBB
};

struct Font : GdiObject {
  Font() : GdiObject(ObjectKind::kFont) {}
  // Does not lock: whoever destroys a font must hold gLibraryLock, which FT_Done_Face needs.
  ~Font() override {
    if (face) FT_Done_Face(face);
  }
  FT_Face face = nullptr;
  // Both are pixel distances from the baseline; descent counts downwards as a positive number.
  int ascent = 0;
  int descent = 0;
  int weight = FW_NORMAL;
  bool italic = false;
  // The synthetic flags are set by CreateFontA when the matched face lacks the style, and applied
  // to each outline in LoadGlyph.
  bool syntheticBold = false;
  bool syntheticOblique = false;
};

// The two pointers are borrowed. Deleting the context leaves both objects alive, and they must
// outlive their use through it.
struct DeviceContext {
  Bitmap* bitmap = nullptr;
  Font* font = nullptr;
  COLORREF textColour = 0x000000;
  COLORREF backColour = 0xFFFFFF;
  int backMode = OPAQUE;
  UINT align = TA_TOP;
};

// FreeType's library object is shared by every font; faces are made and
// freed under this lock, as FreeType asks.
std::mutex gLibraryLock;
FT_Library gLibrary = nullptr;

// The fontconfig set faces are chosen from; null: the system's.
FcConfig* gFontSet = nullptr;

// Call with gLibraryLock held, since the check and the initialisation are one step. A failed start
// leaves null, so the next call tries again.
FT_Library Library() {
  if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) gLibrary = nullptr;
  return gLibrary;
}

// Null and unknown tags give null. The tag is read through the pointer, so a non-null handle must
// point at a live object.
GdiObject* AsObject(HGDIOBJ object) {
  auto* o = static_cast<GdiObject*>(object);
  return o && (o->kind == ObjectKind::kBitmap || o->kind == ObjectKind::kFont) ? o : nullptr;
}

DeviceContext* AsContext(HDC dc) { return static_cast<DeviceContext*>(dc); }

// The file and face index fontconfig picks for the name, weight and slant,
// with the weight and slant the picked face really has.
struct FaceChoice {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

// Takes gLibraryLock itself; the mutex is not recursive, so callers must not hold it.
bool ChooseFace(const std::string& name, bool bold, bool italic, FaceChoice* choice) {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (!gFontSet && !FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration rules come first, then defaults for what is still unset; fontconfig expects both
  // before matching.
  FcConfigSubstitute(gFontSet, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(gFontSet, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    // The string belongs to the match pattern, so it is copied before the pattern is destroyed.
    choice->file = reinterpret_cast<const char*>(file);
    // These results are not checked: a value the pattern lacks keeps its FaceChoice default.
    FcPatternGetInteger(match, FC_INDEX, 0, &choice->index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &choice->weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &choice->slant);
  }
  FcPatternDestroy(match);
  return found;
}

// Ascent and descent of the cell as the platform computes them for outline
// faces: the OS/2 table's Windows ascent and descent scaled to the em size
// and rounded each (the horizontal header's when there is no OS/2 table).
void CellMetrics(FT_Face face, int emPixels, int* ascent, int* descent) {
  // FreeType gives the descender as negative below the baseline, hence the sign change.
  long up = face->ascender, down = -face->descender;
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    up = os2->usWinAscent;
    down = os2->usWinDescent;
  }
  // At 16 pixels with 2048 units an em, an ascent of 1901 gives 14.85, so 15. Passing units_per_EM
  // as emPixels makes the scale 1 and returns font units.
  const double scale = double(emPixels) / face->units_per_EM;
  *ascent = int(std::lround(up * scale));
  *descent = int(std::lround(down * scale));
}

// Loads the glyph of a Windows-1252 byte with the font's synthetic styles;
// false when it cannot be loaded.
bool LoadGlyph(const Font& font, unsigned char byte) {
  // An unmapped character gets index 0, the face's missing-glyph shape, rather than a failure.
  const FT_UInt index = FT_Get_Char_Index(font.face, FT_ULong(Cp1252ToUtf16Unit(char(byte))));
  // Embedded bitmaps are refused because the synthetic styles below work on outlines only.
  if (FT_Load_Glyph(font.face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  // The slot belongs to the face and is overwritten by the next load, so callers hold gLibraryLock
  // until they are done with it.
  FT_GlyphSlot slot = font.face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // In 26.6 units 64 is one pixel: stems widen by one and heights stay.
    if (font.syntheticBold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
    if (font.syntheticOblique) {
      // Shifts x by 0.2126 * y: a point 23 pixels above the baseline moves about 4.9 to the right,
      // while the baseline stays put.
      FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  return true;
}

// The advance of a character in whole pixels; emboldening widens it by one.
int Advance(const Font& font, unsigned char byte) {
  // A glyph that cannot be loaded counts as zero wide, matching ExtTextOutA, which skips it
  // without moving the pen. Otherwise the 26.6 advance is rounded to the nearest pixel: 700 gives
  // (700 + 32) >> 6 = 11.
  if (!LoadGlyph(font, byte)) return 0;
  return int((font.face->glyph->advance.x + 32) >> 6) + (font.syntheticBold ? 1 : 0);
}

// Swaps the red and blue bytes and clears the top one: 0x00112233 becomes 0x00332211.
uint32_t ToPixel(COLORREF colour) {
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Mixes the three colour bytes separately; the top byte comes out 0. White over black at coverage
// 128 gives (255 * 128 + 127) / 255 = 128 in each.
uint32_t Blend(uint32_t under, uint32_t over, unsigned coverage) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int a = int(under >> shift & 0xFF), b = int(over >> shift & 0xFF);
    out |= uint32_t(a + ((b - a) * int(coverage) + 127) / 255) << shift;
  }
  return out;
}

struct Clip {
  int left, top, right, bottom;  // right and bottom exclusive

  // Cuts the rectangle to the clip first. Without vertical overlap the loop does not run; without
  // horizontal overlap r falls below l, and max(l, r) makes the range empty instead of reversed.
  void Fill(Bitmap& bitmap, int l, int t, int r, int b, uint32_t pixel) const {
    l = std::max(l, left), t = std::max(t, top), r = std::min(r, right), b = std::min(b, bottom);
    for (int y = t; y < b; ++y)
      std::fill(bitmap.pixels.begin() + ptrdiff_t(y) * bitmap.width + l,
                bitmap.pixels.begin() + ptrdiff_t(y) * bitmap.width + std::max(l, r), pixel);
  }
};

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t product = int64_t(number) * numerator;
  // Rounded half away from zero, as the platform does.
  const int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
  // Half the denominator is added away from zero, then the division truncates towards it: 7 * 96 /
  // 72 is (672 + 36) / 72 = 9, and -3 * 1 / 2 is (-3 - 1) / 2 = -2.
  const int64_t q = ((product < 0) != (denominator < 0)) ? (product - (product < 0 ? half : -half)) / denominator
                                                          : (product + (product < 0 ? -half : half)) / denominator;
  return int(q);
}

// The new set is complete before it replaces the old one, so a failure leaves the current choice
// in force. Only later CreateFontA calls see the change; existing fonts keep their open faces.
bool UseOnlyFontFiles(const std::vector<std::string>& files) {
  FcConfig* set = nullptr;
  if (!files.empty()) {
    set = FcConfigCreate();
    if (!set) return false;
    for (const std::string& file : files) {
      if (!FcConfigAppFontAddFile(set, reinterpret_cast<const FcChar8*>(file.c_str()))) {
        FcConfigDestroy(set);
        return false;
      }
    }
  }
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (gFontSet) FcConfigDestroy(gFontSet);
  gFontSet = set;
  return true;
}

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) DeviceContext; }

BOOL DeleteDC(HDC dc) {
  delete AsContext(dc);
  return dc ? TRUE : FALSE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
  // Cleared before any check, so every refusal leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only top-down 32-bit pixels, and no more than 16384 on a side.
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biWidth > 16384 || h.biHeight >= 0 ||
      h.biHeight < -16384)
    return nullptr;
  auto* bitmap = new Bitmap;
  bitmap->width = h.biWidth;
  bitmap->height = -h.biHeight;
  bitmap->pixels.assign(size_t(bitmap->width) * size_t(bitmap->height), 0);
  if (bits) *bits = bitmap->pixels.data();
  return bitmap;
}

// The object's kind decides which slot is replaced. The previous object is returned, not freed,
// and remains the caller's to delete.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = AsContext(dc);
  GdiObject* o = AsObject(object);
  if (!context || !o) return nullptr;
  if (o->kind == ObjectKind::kBitmap) return std::exchange(context->bitmap, static_cast<Bitmap*>(o));
  return std::exchange(context->font, static_cast<Font*>(o));
}

// Contexts are not told: one that still has the object selected keeps its pointer, so delete the
// context or select another object first.
BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = AsObject(object);
  if (!o) return FALSE;
  if (o->kind == ObjectKind::kFont) {
    std::lock_guard<std::mutex> lock(gLibraryLock);
    delete o;
  } else {
    delete o;
  }
  return TRUE;
}

int SetMapMode(HDC, int mode) { return mode == MM_TEXT ? MM_TEXT : 0; }

int GetDeviceCaps(HDC, int index) { return index == LOGPIXELSX || index == LOGPIXELSY ? kDpi : 0; }

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, const char* face) {
  if (!face || !*face) return nullptr;
  const std::string name(face, strnlen(face, kFaceNameLimit));
  // Weights collapse to two: 500 is stored as FW_NORMAL, 600 as FW_BOLD.
  const bool bold = weight >= 600;
  FaceChoice choice;
  if (!ChooseFace(name, bold, italic != 0, &choice)) return nullptr;

  std::lock_guard<std::mutex> lock(gLibraryLock);
  FT_Library library = Library();
  if (!library) return nullptr;
  // Declared after the lock, so on an early return the font and its face are destroyed while the
  // lock is still held.
  auto font = std::make_unique<Font>();
  if (FT_New_Face(library, choice.file.c_str(), choice.index, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  // The code below divides by units_per_EM and needs outlines, which only scalable faces provide.
  if (!FT_IS_SCALABLE(font->face)) return nullptr;
  font->weight = bold ? FW_BOLD : FW_NORMAL;
  font->italic = italic != 0;
  font->syntheticBold = bold && choice.weight < FC_WEIGHT_DEMIBOLD;
  font->syntheticOblique = italic && choice.slant == FC_SLANT_ROMAN;

  // A negative height is the em size; a positive one the whole cell, which
  // gives the em size in proportion to the face's cell.
  int emPixels = height < 0 ? -height : height == 0 ? 16 : height;
  // With a cell of 1901 + 483 = 2384 units and 2048 an em, a height of 19 gives 19 * 2048 / 2384 =
  // 16.3, so 16 pixels an em. An empty cell keeps the height as the em size.
  if (height > 0) {
    int ascent = 0, descent = 0;
    CellMetrics(font->face, font->face->units_per_EM, &ascent, &descent);
    if (ascent + descent > 0)
      emPixels = std::max(1, int(std::lround(double(height) * font->face->units_per_EM / (ascent + descent))));
  }
  if (FT_Set_Pixel_Sizes(font->face, 0, FT_UInt(emPixels)) != 0) return nullptr;
  CellMetrics(font->face, emPixels, &font->ascent, &font->descent);
  return font.release();
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  DeviceContext* context = AsContext(dc);
  return context ? std::exchange(context->textColour, colour) : 0xFFFFFFFF;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  DeviceContext* context = AsContext(dc);
  return context ? std::exchange(context->backColour, colour) : 0xFFFFFFFF;
}

// The 0 returned on failure is neither mode's value, so it cannot be mistaken for a previous mode.
int SetBkMode(HDC dc, int mode) {
  DeviceContext* context = AsContext(dc);
  if (!context || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  return std::exchange(context->backMode, mode);
}

UINT SetTextAlign(HDC dc, UINT align) {
  DeviceContext* context = AsContext(dc);
  return context ? std::exchange(context->align, align) : 0xFFFFFFFF;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  DeviceContext* context = AsContext(dc);
  if (!context || !context->font || !metrics) return FALSE;
  const Font& font = *context->font;
  *metrics = {font.ascent + font.descent, font.ascent, font.descent, font.weight, uint8_t(font.italic ? 1 : 0)};
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
  DeviceContext* context = AsContext(dc);
  if (!context || !context->font || !size || count < 0 || (count > 0 && !text)) return FALSE;
  const Font& font = *context->font;
  std::lock_guard<std::mutex> lock(gLibraryLock);
  int width = 0;
  // Advances are rounded one by one and added without kerning, just as ExtTextOutA moves its pen.
  for (int i = 0; i < count; ++i) width += Advance(font, static_cast<unsigned char>(text[i]));
  size->cx = width;
  size->cy = font.ascent + font.descent;
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx) {
  DeviceContext* context = AsContext(dc);
  if (!context || !context->font || !context->bitmap || dx || (count > 0 && !text)) return FALSE;
  if ((options & (ETO_CLIPPED | ETO_OPAQUE)) && !rect) return FALSE;
  Bitmap& bitmap = *context->bitmap;
  const Font& font = *context->font;
  // The clip starts as the whole bitmap and only shrinks, which keeps the pixel index computed
  // below in range.
  Clip clip{0, 0, bitmap.width, bitmap.height};
  if (options & ETO_CLIPPED) {
    clip.left = std::max(clip.left, int(rect->left));
    clip.top = std::max(clip.top, int(rect->top));
    clip.right = std::min(clip.right, int(rect->right));
    clip.bottom = std::min(clip.bottom, int(rect->bottom));
  }
  const uint32_t back = ToPixel(context->backColour), ink = ToPixel(context->textColour);
  if (options & ETO_OPAQUE) clip.Fill(bitmap, rect->left, rect->top, rect->right, rect->bottom, back);

  std::lock_guard<std::mutex> lock(gLibraryLock);
  // The whole extent is filled before the first glyph, so no background can cover ink that
  // overhangs a neighbouring cell.
  if (context->backMode == OPAQUE) {
    int width = 0;
    for (UINT i = 0; i < count; ++i) width += Advance(font, static_cast<unsigned char>(text[i]));
    clip.Fill(bitmap, x, y, x + width, y + font.ascent + font.descent, back);
  }
  const int baseline = y + font.ascent;
  int pen = x;
  for (UINT i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (!LoadGlyph(font, byte)) continue;
    FT_GlyphSlot slot = font.face->glyph;
    const int advance = int((slot->advance.x + 32) >> 6) + (font.syntheticBold ? 1 : 0);
    // Ink is drawn only from 8-bit coverage; when rendering fails the pen still moves on.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const FT_Bitmap& glyph = slot->bitmap;
      // bitmap_top counts upwards from the baseline: with the baseline at 22 and bitmap_top 12,
      // the first row is 10.
      const int left = pen + slot->bitmap_left, top = baseline - slot->bitmap_top;
      for (int row = 0; row < int(glyph.rows); ++row) {
        const int py = top + row;
        if (py < clip.top || py >= clip.bottom) continue;
        const unsigned char* coverage = glyph.buffer + ptrdiff_t(row) * glyph.pitch;
        for (int column = 0; column < int(glyph.width); ++column) {
          const int px = left + column;
          if (px < clip.left || px >= clip.right || coverage[column] == 0) continue;
          uint32_t& pixel = bitmap.pixels[size_t(py) * size_t(bitmap.width) + size_t(px)];
          // Blends over what is already there, so overlapping glyphs add up.
          pixel = Blend(pixel, ink, coverage[column]);
        }
      }
    }
    pen += advance;
  }
  return TRUE;
}

}  // namespace platform
