// The DirectDraw 7 shaped interfaces: the DirectDraw object, its surfaces
// (flipping chains, attached depth buffers, textures) and clippers, with the
// records, flags and result codes that the software path uses. Only what the
// library calls is declared; the values are those of the original interface.
#pragma once
#include "gfx/core/ref_counted.h"
#include "gfx/d3d8/d3d8_records.h"
#include "platform/guid.h"

namespace gfx {

using platform::GUID;
using platform::HDC;
using platform::RECT;
using IID = GUID;

constexpr HRESULT MakeDDResult(DWORD code) { return static_cast<HRESULT>(0x88760000u | code); }

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT DDERR_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDDResult(120);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDDResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDDResult(150);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDDResult(255);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDDResult(582);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDDResult(584);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDDResult(380);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDDResult(430);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDDResult(450);
inline constexpr HRESULT DDERR_NOCLIPLIST = MakeDDResult(205);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDDResult(620);
inline constexpr HRESULT DDERR_NODC = MakeDDResult(586);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDDResult(225);
inline constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDDResult(581);
inline constexpr HRESULT DDERR_WRONGMODE = MakeDDResult(587);
static_assert(DDERR_OUTOFVIDEOMEMORY == static_cast<HRESULT>(0x8876017C));
static_assert(DDERR_SURFACELOST == static_cast<HRESULT>(0x887601C2));

// Surface capabilities (DDSCAPS2 dwCaps and dwCaps2).
enum : DWORD {
  DDSCAPS_BACKBUFFER = 0x4,
  DDSCAPS_COMPLEX = 0x8,
  DDSCAPS_FLIP = 0x10,
  DDSCAPS_FRONTBUFFER = 0x20,
  DDSCAPS_OFFSCREENPLAIN = 0x40,
  DDSCAPS_PRIMARYSURFACE = 0x200,
  DDSCAPS_SYSTEMMEMORY = 0x800,
  DDSCAPS_TEXTURE = 0x1000,
  DDSCAPS_3DDEVICE = 0x2000,
  DDSCAPS_VIDEOMEMORY = 0x4000,
  DDSCAPS_ZBUFFER = 0x20000,
  DDSCAPS_MIPMAP = 0x400000,
  DDSCAPS2_STEREOSURFACELEFT = 0x80000,
};

// Which fields of a surface description are valid.
enum : DWORD {
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_BACKBUFFERCOUNT = 0x20,
  DDSD_LPSURFACE = 0x800,
  DDSD_PIXELFORMAT = 0x1000,
  DDSD_MIPMAPCOUNT = 0x20000,
  DDSD_REFRESHRATE = 0x40000,
};

// Pixel format flags.
enum : DWORD {
  DDPF_ALPHAPIXELS = 0x1,
  DDPF_FOURCC = 0x4,
  DDPF_PALETTEINDEXED8 = 0x20,
  DDPF_RGB = 0x40,
  DDPF_ZBUFFER = 0x400,
};

// Cooperative levels, blit, flip and lock flags, enumeration flags.
enum : DWORD {
  DDSCL_FULLSCREEN = 0x1,
  DDSCL_ALLOWREBOOT = 0x2,
  DDSCL_NORMAL = 0x8,
  DDSCL_EXCLUSIVE = 0x10,
  DDSCL_FPUSETUP = 0x800,
  DDBLT_WAIT = 0x1000000,
  DDBLTFAST_NOCOLORKEY = 0,
  DDBLTFAST_WAIT = 0x10,
  DDFLIP_WAIT = 0x1,
  DDFLIP_STEREO = 0x10,
  DDLOCK_WAIT = 0x1,
  DDLOCK_READONLY = 0x10,
  DDLOCK_WRITEONLY = 0x20,
  DDSDM_STANDARDVGAMODE = 0x1,
  DDENUM_ATTACHEDSECONDARYDEVICES = 0x1,
  DDENUM_DETACHEDSECONDARYDEVICES = 0x2,
  DDENUM_NONDISPLAYDEVICES = 0x4,
  DDENUMRET_CANCEL = 0,
  DDENUMRET_OK = 1,
  DDCAPS2_CANRENDERWINDOWED = 0x80000,
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;  // also the z-buffer bit depth
  DWORD dwRBitMask;     // also the z bit mask
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

// The surface description. On the original platform it is 124 bytes; the
// surface pointer makes it longer here.
struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  int32_t lPitch;
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
  DWORD dwRefreshRate;  // kept where the original's union holds it
};

// The driver's capabilities: the fields the library reads, padded to the
// original record's 380 bytes.
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD reserved[90];
};
static_assert(sizeof(DDCAPS) == 380);

class IDirectDrawClipper;
class IDirectDrawPalette;

class IDirectDrawSurface7 : public IRefCounted {
 public:
  // Attaches a depth buffer (or another surface) and takes a reference on it.
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) = 0;
  // Copies (scaling with point sampling) source's sourceRect into destination
  // of this surface; null rectangles mean the whole surface. A primary
  // surface with a clipper shows the result in the clipper's window.
  virtual HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, void* fx) = 0;
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags) = 0;
  // On a primary surface of a flipping chain: shows the back buffer.
  virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
  // The first attached surface whose capabilities include caps, with a reference.
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) = 0;
  // A drawing context over the surface's pixels, valid until ReleaseDC.
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void* event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT IsLost() = 0;
  virtual HRESULT Restore() = 0;
  // The DirectDraw object that made the surface, with a reference.
  virtual HRESULT GetDDInterface(void** out) = 0;
};

class IDirectDrawClipper : public IRefCounted {
 public:
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;
};

using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* desc, void* context);
using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* driver, char* description, char* name, void* context, void* monitor);

class IDirectDraw7 : public IRefCounted {
 public:
  // IID_IDirect3D7 gives the Direct3D 7 object of this driver.
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void* outer) = 0;
  virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                                   LPDDENUMMODESCALLBACK2 callback) = 0;
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  virtual HRESULT RestoreAllSurfaces() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refreshRate, DWORD flags) = 0;
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT FlipToGDISurface() = 0;
};

extern const IID IID_IDirectDraw7;

// Creates the DirectDraw object of a driver (null: the primary display
// driver); the interface asked for must be IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID* driver, void** out, const IID& iid, void* outer);
// Reports every driver (here: the primary display driver) to the callback.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags);

// The Direct3D format of a pixel format (depth formats included);
// D3DFMT_UNKNOWN for one that has none.
D3DFORMAT FormatOfPixelFormat(const DDPIXELFORMAT& format);
// The pixel format of a colour or depth format; false for one that has none.
bool PixelFormatOf(D3DFORMAT format, DDPIXELFORMAT* out);

}  // namespace gfx
