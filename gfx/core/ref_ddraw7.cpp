// The reference DirectDraw 7 object, its surfaces and clippers.
#include "gfx/core/ref_ddraw7.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "gfx/core/window_presenter.h"

namespace gfx {

const IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
const IID IID_IDirect3D7 = {0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
// CreateDevice refuses this device and the two after it; of the four device GUIDs here it accepts
// IID_IDirect3DRefDevice alone.
const GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
const GUID IID_IDirect3DHALDevice = {0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
const GUID IID_IDirect3DTnLHalDevice = {0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
const GUID IID_IDirect3DRefDevice = {0x50936643, 0x13E9, 0x11D1, {0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

namespace {

// A static inside a function is built on first use, so a call made during the start-up of another
// source file still finds a ready map. The call log below is held in the same way.
std::map<std::string, HRESULT>& Faults() {
  static std::map<std::string, HRESULT> faults;
  return faults;
}

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

}  // namespace

// Logs the call and answers the failure scripted for it, 0 for none.
HRESULT RefDD7Call(const std::string& call) {
  // Logged before the lookup, so a call that is made to fail appears in the log as well.
  Calls().push_back(call);
  // Uses find because the index operator would add an entry for each call that is looked up.
  auto it = Faults().find(call);
  return it == Faults().end() ? DD_OK : it->second;
}

// A fault stays in force for each later call until it is overwritten or cleared. The name must
// match the logged one exactly, including a suffix as in "CreateSurface:primary".
void SetRefDD7Fault(const std::string& call, HRESULT result) { Faults()[call] = result; }
void ClearRefDD7Faults() { Faults().clear(); }
// Returns the live log and not a copy: later calls add to it, and ClearRefDD7Calls empties it
// under whoever holds the reference.
const std::vector<std::string>& RefDD7Calls() { return Calls(); }
void ClearRefDD7Calls() { Calls().clear(); }

namespace {

// One row links a Direct3D format to the fields of a DDPIXELFORMAT. For depth formats the red
// field holds the depth mask, since that structure keeps both in the same place.
struct FormatMasks {
  D3DFORMAT format;
  DWORD flags, bits, red, green, blue, alpha;
};

// Read in both directions, by FormatOfPixelFormat and PixelFormatOf. No two rows agree in all the
// fields compared, so their order does not matter. A format missing here, such as D24S8, is left
// out of enumerations and cannot be asked for through a pixel format.
constexpr FormatMasks kFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_D16, DDPF_ZBUFFER, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_D32, DDPF_ZBUFFER, 32, 0xFFFFFFFF, 0, 0, 0},
    {D3DFMT_D24X8, DDPF_ZBUFFER, 32, 0xFFFFFF00, 0, 0, 0},
};

// Carries nothing but a window, which ShowInWindow uses in place of the cooperative one.
class RefClipper7 : public RefCountedImpl<IDirectDrawClipper> {
 public:
  HRESULT SetHWnd(DWORD, HWND window) override {
    window_ = window;
    return DD_OK;
  }
  HRESULT GetHWnd(HWND* window) override {
    if (!window) return DDERR_INVALIDPARAMS;
    *window = window_;
    return DD_OK;
  }

 private:
  HWND window_ = nullptr;
};

// Right and bottom lie one past the last pixel, so they equal the width and the height.
RECT WholeOf(const RefSurface& s) { return {0, 0, int32_t(s.Width()), int32_t(s.Height())}; }

// The signs are tested before the casts, because a negative edge would turn into a huge unsigned
// number. An empty or reversed rectangle also fails, so one that passes is at least one pixel wide
// and high.
bool Inside(const RECT& r, const RefSurface& s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= s.Width() &&
         UINT(r.bottom) <= s.Height();
}

// Copies source's rectangle into destination's, scaling with the nearest
// source pixel and converting between colour formats.
HRESULT CopyPixels(RefSurface& destination, const RECT& to, const RefSurface& source, const RECT& from) {
  // This check also keeps the divisions by dw and dh below from dividing by zero.
  if (!Inside(to, destination) || !Inside(from, source)) return DDERR_INVALIDRECT;
  const UINT dw = UINT(to.right - to.left), dh = UINT(to.bottom - to.top);
  const UINT sw = UINT(from.right - from.left), sh = UINT(from.bottom - from.top);
  const UINT db = BytesPerPixel(destination.Format()), sb = BytesPerPixel(source.Format());
  // Without a byte size per pixel the address arithmetic below cannot work.
  if (db == 0 || sb == 0) return DDERR_INVALIDPIXELFORMAT;
  // Equal format and size allow a plain copy of rows, which also serves formats that cannot be
  // converted. Scaling needs convertible formats even when both are the same.
  const bool same = destination.Format() == source.Format() && dw == sw && dh == sh;
  if (!same && (!IsConvertibleColorFormat(destination.Format()) || !IsConvertibleColorFormat(source.Format())))
    return DDERR_INVALIDPIXELFORMAT;
  const uint8_t* src = source.Bits();
  uint8_t* dst = destination.Bits();
  for (UINT y = 0; y < dh; ++y) {
    uint8_t* row = dst + size_t(to.top + y) * destination.Pitch() + size_t(to.left) * db;
    // Rounds down to a source row: shrinking 4 rows to 2 reads rows 0 and 2, and stretching 2 rows
    // to 4 reads 0, 0, 1 and 1. Columns follow the same rule.
    const UINT sy = UINT(from.top) + y * sh / dh;
    const uint8_t* srow = src + size_t(sy) * source.Pitch();
    if (same) {
      // Copied row by row since the two surfaces may have different pitches and the rectangle may
      // be narrower than the row.
      std::memcpy(row, srow + size_t(from.left) * sb, size_t(dw) * db);
      continue;
    }
    for (UINT x = 0; x < dw; ++x) {
      const UINT sx = UINT(from.left) + x * sw / dw;
      WriteColor(destination.Format(), row + size_t(x) * db, ReadColor(source.Format(), srow + size_t(sx) * sb));
    }
  }
  // The pixels were written through Bits and not through a lock, so the surface has to be told
  // that they changed.
  destination.MarkCpuWritten();
  return DD_OK;
}

// Same size and format, so CopyPixels takes the path that copies rows. The result is null when the
// surface cannot be made.
ComPtr<RefSurface> CopyOf(const RefSurface& s) {
  RefSurface::Params p;
  p.width = s.Width();
  p.height = s.Height();
  p.format = s.Format();
  auto copy = RefSurface::Create(p, nullptr);
  if (copy) CopyPixels(*copy, WholeOf(*copy), s, WholeOf(s));
  return copy;
}

// Counts the storage size, unused bits included: X8R8G8B8 gives 32 and X1R5G5B5 gives 16.
UINT BitsOf(D3DFORMAT format) { return BytesPerPixel(format) * 8; }

}  // namespace

D3DFORMAT FormatOfPixelFormat(const DDPIXELFORMAT& f) {
  for (const FormatMasks& m : kFormats) {
    const bool depth = (m.flags & DDPF_ZBUFFER) != 0;
    // Sorts out rows by kind, bit count and first mask. For depth formats that is enough; colour
    // formats go on to the other masks.
    if (depth != ((f.dwFlags & DDPF_ZBUFFER) != 0) || f.dwRGBBitCount != m.bits || f.dwRBitMask != m.red) continue;
    if (depth) return m.format;
    // The alpha mask counts only when its flag is set. For 16 bits with a red mask of 0x7C00, the
    // flag together with a mask of 0x8000 gives A1R5G5B5, and no flag gives X1R5G5B5 whatever the
    // alpha field holds.
    const DWORD alpha = (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0;
    if ((f.dwFlags & DDPF_RGB) && f.dwGBitMask == m.green && f.dwBBitMask == m.blue && alpha == m.alpha)
      return m.format;
  }
  return D3DFMT_UNKNOWN;
}

// When the format has no row, the output is left untouched and the caller must not read it.
bool PixelFormatOf(D3DFORMAT format, DDPIXELFORMAT* out) {
  for (const FormatMasks& m : kFormats) {
    if (m.format != format) continue;
    *out = {sizeof(DDPIXELFORMAT), m.flags, 0, m.bits, m.red, m.green, m.blue, m.alpha};
    return true;
  }
  return false;
}

// Surfaces.

ComPtr<RefDDSurface7> RefDDSurface7::Create(RefDirectDraw7* owner, const DDSURFACEDESC2& in, HRESULT* result) {
  auto surface = ComPtr<RefDDSurface7>::Adopt(new RefDDSurface7);
  surface->owner_ = ComPtr<RefDirectDraw7>::Share(owner);
  DDSURFACEDESC2 desc = in;
  const DWORD caps = desc.ddsCaps.dwCaps;
  // A width of 0 means that no display mode has been set yet, so the desktop mode applies. The
  // mode also supplies the pixel format when the caller names none.
  const D3DDISPLAYMODE& mode = owner->Mode().Width ? owner->Mode() : owner->Adapter().desktopMode;
  D3DFORMAT format = mode.Format;
  // The primary takes the size of the screen, whatever width and height were asked for.
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    desc.dwWidth = mode.Width;
    desc.dwHeight = mode.Height;
  } else if (!(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT) || !desc.dwWidth || !desc.dwHeight) {
    *result = DDERR_INVALIDPARAMS;
    return nullptr;
  }
  if (desc.dwFlags & DDSD_PIXELFORMAT) format = FormatOfPixelFormat(desc.ddpfPixelFormat);
  // The product is the z-buffer bit for a depth format and 0 for others, so the capability and the
  // format must agree: a z-buffer in a colour format fails, and so does a depth format without the
  // capability.
  if (format == D3DFMT_UNKNOWN || (caps & DDSCAPS_ZBUFFER) != IsDepthFormat(format) * DDSCAPS_ZBUFFER) {
    *result = DDERR_INVALIDPIXELFORMAT;
    return nullptr;
  }
  if (caps & DDSCAPS_TEXTURE) {
    surface->texture_ = RefTexture::Create(desc.dwWidth, desc.dwHeight, 1, 0, format, D3DPOOL_MANAGED,
                                           owner->Tracker());
    // The surface's pixels are the texture's single level, so locks and blits change the same
    // bytes that the engine's texture uses.
    if (surface->texture_) surface->pixels_ = ComPtr<RefSurface>::Share(surface->texture_->Level(0));
  } else {
    RefSurface::Params p;
    p.width = desc.dwWidth;
    p.height = desc.dwHeight;
    p.format = format;
    // The z-buffer capability goes first: a surface that asks for both becomes a depth surface and
    // not a render target.
    p.usage = (caps & DDSCAPS_ZBUFFER) ? D3DUSAGE_DEPTHSTENCIL : (caps & DDSCAPS_3DDEVICE) ? DWORD(D3DUSAGE_RENDERTARGET) : 0;
    p.pool = (caps & DDSCAPS_VIDEOMEMORY) ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
    surface->pixels_ = RefSurface::Create(p, owner->Tracker());
  }
  if (!surface->pixels_) {
    *result = (caps & DDSCAPS_VIDEOMEMORY) ? DDERR_OUTOFVIDEOMEMORY : DDERR_OUTOFMEMORY;
    return nullptr;
  }
  // The description now tells what was really made, since GetSurfaceDesc hands it out later. The
  // size and format flags also let the back buffer below be created from a copy of it.
  desc.dwFlags |= DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
  PixelFormatOf(format, &desc.ddpfPixelFormat);
  desc.lPitch = int32_t(surface->pixels_->Pitch());
  // A pixel pointer is valid only during a lock, so the stored description holds none.
  desc.lpSurface = nullptr;
  if ((caps & DDSCAPS_PRIMARYSURFACE) && (caps & DDSCAPS_FLIP)) {
    // The flipping chain's back buffer, attached to the primary.
    DDSURFACEDESC2 back = desc;
    // One back buffer is made, whatever count the caller gave.
    back.dwFlags &= ~DWORD(DDSD_BACKBUFFERCOUNT);
    back.dwBackBufferCount = 0;
    // Removing the primary capability is what ends the recursion: the nested call still has
    // DDSCAPS_FLIP but does not come in here again.
    back.ddsCaps.dwCaps = (caps & ~DWORD(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER;
    auto backSurface = Create(owner, back, result);
    // The nested call has already stored its error in result.
    if (!backSurface) return nullptr;
    surface->attached_.push_back(backSurface);
    desc.ddsCaps.dwCaps |= DDSCAPS_FRONTBUFFER;
  }
  surface->desc_ = desc;
  *result = DD_OK;
  return surface;
}

HRESULT RefDDSurface7::AddAttachedSurface(IDirectDrawSurface7* other) {
  if (HRESULT f = RefDD7Call("AddAttachedSurface")) return f;
  auto* s = static_cast<RefDDSurface7*>(other);
  // A surface attached to itself would hold its own reference and could not be freed.
  if (!s || s == this) return DDERR_INVALIDPARAMS;
  // Surfaces are kept in the order they were attached, and searches take the first match: a second
  // z-buffer does not replace the first.
  attached_.push_back(ComPtr<RefDDSurface7>::Share(s));
  return DD_OK;
}

HRESULT RefDDSurface7::Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD, void*) {
  if (HRESULT f = RefDD7Call("Blt")) return f;
  auto* s = static_cast<RefDDSurface7*>(source);
  if (!s) return DDERR_INVALIDPARAMS;
  // A null rectangle means the whole surface, for the destination and the source alike.
  RECT to = destination ? *destination : WholeOf(*pixels_);
  RECT from = sourceRect ? *sourceRect : WholeOf(*s->pixels_);
  // Onto the primary the destination is in screen coordinates: clip it to the screen.
  if (desc_.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    to.right = std::min<int32_t>(to.right, int32_t(pixels_->Width()));
    to.bottom = std::min<int32_t>(to.bottom, int32_t(pixels_->Height()));
  }
  const HRESULT hr = CopyPixels(*pixels_, to, *s->pixels_, from);
  // Drawing to the primary shows at once; drawing to other surfaces stays in memory.
  if (hr == DD_OK && (desc_.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) ShowInWindow();
  return hr;
}

HRESULT RefDDSurface7::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD) {
  if (HRESULT f = RefDD7Call("BltFast")) return f;
  auto* s = static_cast<RefDDSurface7*>(source);
  if (!s) return DDERR_INVALIDPARAMS;
  const RECT from = sourceRect ? *sourceRect : WholeOf(*s->pixels_);
  // The destination takes the size of the source rectangle, so nothing is scaled: 64 columns at x
  // = 100 cover 100 up to 164. CopyPixels refuses a rectangle that runs over the edge; it is not
  // clipped.
  const RECT to = {int32_t(x), int32_t(y), int32_t(x) + (from.right - from.left),
                   int32_t(y) + (from.bottom - from.top)};
  if (from.right - from.left <= 0 || from.bottom - from.top <= 0) return DDERR_INVALIDRECT;
  return CopyPixels(*pixels_, to, *s->pixels_, from);
}

HRESULT RefDDSurface7::Flip(IDirectDrawSurface7*, DWORD) {
  if (HRESULT f = RefDD7Call("Flip")) return f;
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
  ComPtr<IDirectDrawSurface7> back;
  // The lookup goes through the public method, so a flip also logs "GetAttachedSurface", and a
  // fault scripted for that name comes out here as DDERR_NOTFLIPPABLE.
  if (!(desc_.ddsCaps.dwCaps & DDSCAPS_FLIP) || GetAttachedSurface(&caps, back.Put()) != DD_OK)
    return DDERR_NOTFLIPPABLE;
  // The back buffer keeps its pixels: the frame is copied to the front.
  const HRESULT hr = CopyPixels(*pixels_, WholeOf(*pixels_), *static_cast<RefDDSurface7*>(back.Get())->pixels_,
                                WholeOf(*pixels_));
  if (hr == DD_OK) ShowInWindow();
  return hr;
}

void RefDDSurface7::ShowInWindow() {
  HWND window = owner_->CooperativeWindow();
  // With a clipper set, its window replaces the cooperative one.
  if (clipper_) clipper_->GetHWnd(&window);
  // The presenter gets a snapshot, so later drawing to the primary does not change the frame it
  // was given.
  shown_ = CopyOf(*pixels_);
  if (shown_) PresentSurfaceInWindow(*shown_, window);
}

HRESULT RefDDSurface7::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
  if (HRESULT f = RefDD7Call("GetAttachedSurface")) return f;
  if (!caps || !out) return DDERR_INVALIDPARAMS;
  for (const auto& s : attached_) {
    // Each requested bit must be present, while extra bits on the surface do no harm. A request
    // without bits therefore matches the first attached surface.
    if ((s->desc_.ddsCaps.dwCaps & caps->dwCaps) == caps->dwCaps &&
        (s->desc_.ddsCaps.dwCaps2 & caps->dwCaps2) == caps->dwCaps2) {
      *out = ComPtr<IDirectDrawSurface7>(s).Detach();
      return DD_OK;
    }
  }
  *out = nullptr;
  return DDERR_NOTFOUND;
}

// The pointer is borrowed from attached_, so a caller that wants to keep it must add a reference.
RefDDSurface7* RefDDSurface7::AttachedDepth() const {
  for (const auto& s : attached_)
    if (s->desc_.ddsCaps.dwCaps & DDSCAPS_ZBUFFER) return s.Get();
  return nullptr;
}

// No drawing context of a window system exists here: the context is a handle
// that names the surface while it is out.
HRESULT RefDDSurface7::GetDC(HDC* dc) {
  if (HRESULT f = RefDD7Call("GetDC")) return f;
  if (!dc) return DDERR_INVALIDPARAMS;
  // One context may be out at a time. The handle is this surface's interface pointer, which lets
  // ReleaseDC recognise it.
  if (dcOut_) return DDERR_DCALREADYCREATED;
  dcOut_ = true;
  *dc = static_cast<IDirectDrawSurface7*>(this);
  return DD_OK;
}

HRESULT RefDDSurface7::ReleaseDC(HDC dc) {
  if (!dcOut_ || dc != static_cast<IDirectDrawSurface7*>(this)) return DDERR_NODC;
  dcOut_ = false;
  return DD_OK;
}

HRESULT RefDDSurface7::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  *desc = desc_;
  return DD_OK;
}

HRESULT RefDDSurface7::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  *format = desc_.ddpfPixelFormat;
  return DD_OK;
}

HRESULT RefDDSurface7::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, void*) {
  if (HRESULT f = RefDD7Call("Lock")) return f;
  if (!desc) return DDERR_INVALIDPARAMS;
  D3DLOCKED_RECT locked;
  const HRESULT hr = pixels_->LockRect(&locked, rect, (flags & DDLOCK_READONLY) ? DWORD(D3DLOCK_READONLY) : 0);
  // Whatever made the engine surface call the lock invalid, DirectDraw callers are told that the
  // surface is busy.
  if (FAILED(hr)) return hr == D3DERR_INVALIDCALL ? DDERR_SURFACEBUSY : hr;
  *desc = desc_;
  // The pointer and its flag go into the caller's copy, and desc_ stays free of them.
  desc->dwFlags |= DDSD_LPSURFACE;
  desc->lpSurface = locked.pBits;
  desc->lPitch = locked.Pitch;
  return DD_OK;
}

HRESULT RefDDSurface7::Unlock(RECT*) {
  // Tested here so that the caller gets DirectDraw's own code for a missing lock.
  if (!pixels_->IsLocked()) return DDERR_NOTLOCKED;
  return pixels_->UnlockRect();
}

HRESULT RefDDSurface7::SetClipper(IDirectDrawClipper* clipper) {
  if (HRESULT f = RefDD7Call("SetClipper")) return f;
  // A null clipper takes the current one away, and the cooperative window is used again.
  clipper_ = ComPtr<IDirectDrawClipper>::Share(clipper);
  return DD_OK;
}

HRESULT RefDDSurface7::GetDDInterface(void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = static_cast<IDirectDraw7*>(ComPtr<RefDirectDraw7>(owner_).Detach());
  return DD_OK;
}

// The DirectDraw object.

RefDirectDraw7::RefDirectDraw7(const RefAdapter& adapter) : adapter_(adapter) {}

HRESULT RefDirectDraw7::QueryInterface(const IID& iid, void** out) {
  if (HRESULT f = RefDD7Call("QueryInterface")) return f;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Each query makes a new Direct3D object, whose first reference goes to the caller.
  if (iid == IID_IDirect3D7) {
    *out = static_cast<IDirect3D7*>(new RefDirect3D7(this));
    return DD_OK;
  }
  if (iid == IID_IDirectDraw7) {
    // The pointer handed out is one more reference to this object, which the caller must release.
    AddRef();
    *out = static_cast<IDirectDraw7*>(this);
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

HRESULT RefDirectDraw7::CreateClipper(DWORD, IDirectDrawClipper** out, void*) {
  if (HRESULT f = RefDD7Call("CreateClipper")) return f;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new RefClipper7;
  return DD_OK;
}

HRESULT RefDirectDraw7::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void*) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  const DWORD caps = desc->ddsCaps.dwCaps;
  // Gives each kind of surface its own name in the log, so a test can make one kind fail. The
  // order settles mixed requests: a texture that is also a 3D target counts as "texture". The
  // arguments are checked before the logging here because the name is made from the description.
  const char* kind = (caps & DDSCAPS_PRIMARYSURFACE) ? "primary"
                     : (caps & DDSCAPS_ZBUFFER)      ? "zbuffer"
                     : (caps & DDSCAPS_TEXTURE)      ? "texture"
                     : (caps & DDSCAPS_3DDEVICE)     ? "back"
                                                     : "plain";
  if (HRESULT f = RefDD7Call(std::string("CreateSurface:") + kind)) return f;
  *out = nullptr;
  // The primary is shown in a window, so SetCooperativeLevel has to supply one first.
  if ((caps & DDSCAPS_PRIMARYSURFACE) && !window_) return DDERR_NOEXCLUSIVEMODE;
  HRESULT result = DD_OK;
  auto surface = RefDDSurface7::Create(this, *desc, &result);
  if (!surface) return result;
  *out = surface.Detach();
  return DD_OK;
}

HRESULT RefDirectDraw7::EnumDisplayModes(DWORD, DDSURFACEDESC2*, void* context, LPDDENUMMODESCALLBACK2 callback) {
  if (HRESULT f = RefDD7Call("EnumDisplayModes")) return f;
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const D3DDISPLAYMODE& m : adapter_.modes) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc.dwWidth = m.Width;
    desc.dwHeight = m.Height;
    desc.dwRefreshRate = m.RefreshRate;
    // A mode whose format has no DDPIXELFORMAT is skipped and the rest are still reported.
    if (!PixelFormatOf(m.Format, &desc.ddpfPixelFormat)) continue;
    if (callback(&desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT RefDirectDraw7::GetCaps(DDCAPS* driver, DDCAPS* emulation) {
  if (HRESULT f = RefDD7Call("GetCaps")) return f;
  // Either pointer may be null. The emulation caps are zero apart from their size.
  if (driver) {
    *driver = {};
    driver->dwSize = sizeof *driver;
    driver->dwCaps2 = DDCAPS2_CANRENDERWINDOWED;
    driver->dwVidMemTotal = adapter_.videoMemory;
    // Free memory equals the total at all times, as surfaces in use are not subtracted.
    driver->dwVidMemFree = adapter_.videoMemory;
  }
  if (emulation) {
    *emulation = {};
    emulation->dwSize = sizeof *emulation;
  }
  return DD_OK;
}

HRESULT RefDirectDraw7::RestoreAllSurfaces() { return RefDD7Call("RestoreAllSurfaces"); }

HRESULT RefDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
  if (HRESULT f = RefDD7Call("SetCooperativeLevel")) return f;
  // A window is demanded for exclusive mode alone. The flags are kept because SetDisplayMode
  // checks them.
  if ((flags & DDSCL_EXCLUSIVE) && !window) return DDERR_INVALIDPARAMS;
  window_ = window;
  cooperativeFlags_ = flags;
  return DD_OK;
}

HRESULT RefDirectDraw7::SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD, DWORD) {
  if (HRESULT f = RefDD7Call("SetDisplayMode")) return f;
  if (!(cooperativeFlags_ & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  // The first mode with this size and depth wins and the refresh rate is ignored. In the list of
  // MakeRefAdapter, 1024 by 768 at 16 bits finds the R5G6B5 mode.
  auto it = std::find_if(adapter_.modes.begin(), adapter_.modes.end(), [&](const D3DDISPLAYMODE& m) {
    return m.Width == width && m.Height == height && BitsOf(m.Format) == bits;
  });
  if (it == adapter_.modes.end()) return DDERR_INVALIDMODE;
  // Having no setter is allowed: the mode is then recorded without a change to a real screen.
  if (ScreenModeSetter setter = GetScreenModeSetter()) setter(window_, width, height, bits);
  // Primary surfaces created from now on take this size and format; those that exist keep theirs.
  mode_ = *it;
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* driver, void** out, const IID& iid, void*) {
  if (HRESULT f = RefDD7Call("DirectDrawCreateEx")) return f;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // A null driver stands for the primary display, and no other can be chosen.
  if (driver || iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
  const auto adapters = GetRefAdapters();
  if (adapters.empty()) return DDERR_GENERIC;
  *out = static_cast<IDirectDraw7*>(new RefDirectDraw7(adapters[0]));
  return DD_OK;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD) {
  if (HRESULT f = RefDD7Call("DirectDrawEnumerateExA")) return f;
  if (!callback) return DDERR_INVALIDPARAMS;
  if (GetRefAdapters().empty()) return DD_OK;
  char description[] = "Primary Display Driver";
  char name[] = "display";
  // The null driver id is the one value that DirectDrawCreateEx accepts, so a caller can pass on
  // what it receives here.
  callback(nullptr, description, name, context, nullptr);
  return DD_OK;
}

}  // namespace gfx
