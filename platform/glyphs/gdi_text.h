// Memory device contexts, DIB sections and fonts in the shape of the
// platform's GDI calls, for rasterising text into pixels. Faces are chosen
// by fontconfig and drawn by FreeType with anti-aliased coverage, at 96 dpi.
// A font whose face has no bold or italic form of its own is emboldened or
// slanted. Only what the library's glyph fonts use is offered: top-left
// aligned text, white-on-black style colours, 32-bit top-down DIBs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

using HGDIOBJ = void*;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using COLORREF = uint32_t;  // 0x00BBGGRR

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int MM_TEXT = 1;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_LEFT = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr DWORD DEFAULT_CHARSET = 1;
inline constexpr DWORD OUT_TT_ONLY_PRECIS = 7;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD ANTIALIASED_QUALITY = 4;
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT ETO_OPAQUE = 2;
inline constexpr UINT ETO_CLIPPED = 4;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

struct BITMAPINFOHEADER {
  DWORD biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: top-down rows
  uint16_t biPlanes;
  uint16_t biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  uint32_t bmiColors[1];
};

// The cell metrics of the selected font, in pixels.
struct TEXTMETRICA {
  int32_t tmHeight;  // ascent + descent
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmWeight;
  uint8_t tmItalic;
};

int MulDiv(int number, int numerator, int denominator);

// Faces come only from these font files instead of the system's fonts (for
// tests that need to know which faces exist); an empty list goes back to the
// system's fonts. False when a file cannot be added.
bool UseOnlyFontFiles(const std::vector<std::string>& files);

// A memory device context (the argument is not used); null when out of memory.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A DIB section of 32 bits a pixel (BI_RGB), zero-filled; *bits points at its
// first pixel (the top row when biHeight is negative). Null for any other form.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Selects a bitmap or a font into the context; returns what it replaces
// (null the first time), or null when the object is neither.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int SetMapMode(HDC dc, int mode);
// LOGPIXELSX and LOGPIXELSY are 96; 0 for anything else.
int GetDeviceCaps(HDC dc, int index);

// A font whose character height is -height pixels (height < 0) or whose cell
// height is height pixels (height > 0; 0 asks for 16); weights of 600 and
// above ask for bold. The face is matched by fontconfig; null when no face is
// installed or the name is empty; names are cut to 31 characters. Width,
// escapement, orientation, underline, strike-out, character set, precisions,
// quality and pitch are taken as the library's glyph fonts give them.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const char* face);

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
// Only top-left alignment is drawn.
UINT SetTextAlign(HDC dc, UINT align);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The text's advance width (Windows-1252 bytes) and the cell height of the
// selected font.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
// Draws the text with the cell's top-left corner at (x, y) into the selected
// bitmap. The background of the text's extent is filled first in OPAQUE mode
// (the default), and the whole rectangle with ETO_OPAQUE; ETO_CLIPPED keeps
// every pixel inside the rectangle. Per-character advances (dx) are not
// supported and must be null.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx);

}  // namespace platform
