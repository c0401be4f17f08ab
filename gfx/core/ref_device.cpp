// The reference device: creation, presentation, reset and resources.
#include "gfx/core/ref_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/core/pixel_format.h"
#include "gfx/core/window_presenter.h"

namespace gfx {

// Returns null when the swap chain cannot be made; the HRESULT behind the failure is dropped and
// the half-built device goes with its ComPtr. The backend is optional: without one, Present shows
// frames through the window presenter.
ComPtr<RefDevice> RefDevice::Create(const RefAdapter& adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                    const D3DPRESENT_PARAMETERS& params, std::shared_ptr<RenderBackend> backend,
                                    bool mirrored) {
  auto device = ComPtr<RefDevice>::Adopt(new RefDevice(adapter, type, focus, behaviour));
  if (backend) {
    // Must come before the move on the next line, which leaves `backend` empty.
    backend->AdjustCaps(device->caps_);
    device->backend_ = std::move(backend);
    device->mirrored_ = mirrored;
  }
  if (FAILED(device->MakeSwapChain(params))) return nullptr;
  return device;
}

// Every type other than HAL gets the reference caps. No buffers exist after construction;
// MakeSwapChain has to succeed before the device can draw or present.
RefDevice::RefDevice(const RefAdapter& adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour)
    : adapter_(adapter),
      caps_(type == D3DDEVTYPE_HAL ? adapter.halCaps : adapter.refCaps),
      type_(type),
      focus_(focus),
      behaviour_(behaviour) {}

// Makes the back buffer and, when asked for, the depth buffer, and puts the
// whole state back to its defaults.
HRESULT RefDevice::MakeSwapChain(const D3DPRESENT_PARAMETERS& in) {
  // Missing values are filled in on a copy, which becomes params_ on success. Reset hands that
  // copy back, so its caller sees the sizes and format really used.
  D3DPRESENT_PARAMETERS p = in;
  // Each field is filled in separately: a windowed request for 0x600 on a 1024x768 desktop gives
  // 1024x600. A full-screen request gets no defaults, so a zero size or unknown format goes on to
  // the check below as it is.
  if (p.Windowed) {
    if (p.BackBufferWidth == 0) p.BackBufferWidth = adapter_.desktopMode.Width;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = adapter_.desktopMode.Height;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = adapter_.desktopMode.Format;
  }
  // The count is only recorded. One back buffer is made whatever it says, which is why
  // GetBackBuffer accepts index 0 alone.
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  const auto& formats = adapter_.displayFormats;
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
      std::find(formats.begin(), formats.end(), p.BackBufferFormat) == formats.end())
    return D3DERR_INVALIDCALL;
  if (p.EnableAutoDepthStencil && !SupportsDepthFormat(p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;

  RefSurface::Params bb;
  bb.width = p.BackBufferWidth;
  bb.height = p.BackBufferHeight;
  bb.format = p.BackBufferFormat;
  bb.usage = D3DUSAGE_RENDERTARGET;
  bb.pool = D3DPOOL_DEFAULT;
  bb.multiSample = p.MultiSampleType;
  bb.implicit = true;
  auto backBuffer = RefSurface::Create(bb, tracker_);
  ComPtr<RefSurface> depth;
  if (p.EnableAutoDepthStencil) {
    // Starting from the back buffer's parameters keeps size, pool and multisampling equal, so the
    // two can be used together.
    RefSurface::Params ds = bb;
    ds.format = p.AutoDepthStencilFormat;
    ds.usage = D3DUSAGE_DEPTHSTENCIL;
    ds.lockable = p.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE;
    depth = RefSurface::Create(ds, tracker_);
  }
  // Last point of failure. No member has been touched yet, so a failed reset leaves the previous
  // buffers and state in place; the price is that old and new buffers exist side by side until the
  // assignments below.
  if (!backBuffer || (p.EnableAutoDepthStencil && !depth)) return D3DERR_OUTOFVIDEOMEMORY;

  params_ = p;
  backBuffer_ = backBuffer;
  renderTarget_ = backBuffer;
  autoDepth_ = depth;
  depthStencil_ = depth;
  state_ = DefaultDeviceState(p.BackBufferWidth, p.BackBufferHeight, p.EnableAutoDepthStencil != 0);
  clipStatus_ = {};
  // A recording in progress and all recorded blocks are dropped, so state block handles from
  // before a reset must not be used after it.
  recording_.reset();
  stateBlocks_.clear();
  inScene_ = false;
  return D3D_OK;
}

bool RefDevice::SupportsTextureFormat(D3DFORMAT format) const {
  const auto& f = adapter_.textureFormats;
  return std::find(f.begin(), f.end(), format) != f.end();
}

bool RefDevice::SupportsDepthFormat(D3DFORMAT format) const {
  const auto& f = adapter_.depthFormats;
  return std::find(f.begin(), f.end(), format) != f.end();
}

// Text beyond 255 characters is cut off, since vsnprintf keeps the last byte of the buffer for the
// terminator. Entries pile up in calls_ until ClearLog.
void RefDevice::Log(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  calls_.emplace_back(text);
}

void RefDevice::ClearLog() {
  calls_.clear();
  draws_.clear();
}

// Loss runs through three states: kOk to kLost here, kLost to kNotReset in SimulateDeviceRegained,
// and back to kOk only through a successful Reset.
void RefDevice::SimulateDeviceLost() { cooperative_ = Cooperative::kLost; }

// Does nothing unless the device is lost, so a working device is not pushed into needing a reset.
void RefDevice::SimulateDeviceRegained() {
  if (cooperative_ == Cooperative::kLost) cooperative_ = Cooperative::kNotReset;
}

// Not a pure query: it can move the device from kOk to kNotReset. A device already marked lost
// stays lost whatever its context does, because the context is only asked while the state is kOk.
HRESULT RefDevice::TestCooperativeLevel() {
  // A context the driver lost loses the device; a reset makes a new one.
  if (backend_ && cooperative_ == Cooperative::kOk && !backend_->ContextAlive()) cooperative_ = Cooperative::kNotReset;
  switch (cooperative_) {
    case Cooperative::kLost:
      return D3DERR_DEVICELOST;
    case Cooperative::kNotReset:
      return D3DERR_DEVICENOTRESET;
    default:
      return D3D_OK;
  }
}

UINT RefDevice::GetAvailableTextureMem() {
  uint64_t used = tracker_->videoBytes;
  uint64_t total = adapter_.videoMemory;
  // The values are unsigned, so the comparison keeps usage above the total from wrapping to a huge
  // number. With 64 MB in all and a single byte used, the mask below turns the remainder into 63
  // MB.
  uint64_t left = used >= total ? 0 : total - used;
  // Reported rounded down to whole megabytes.
  return static_cast<UINT>(left & ~uint64_t{0xFFFFF});
}

HRESULT RefDevice::GetDeviceCaps(D3DCAPS8* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

// A windowed device reports the desktop's mode, not its back buffer size; a full-screen one
// reports the mode from the last successful swap chain.
HRESULT RefDevice::GetDisplayMode(D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  if (params_.Windowed) {
    *mode = adapter_.desktopMode;
  } else {
    *mode = {params_.BackBufferWidth, params_.BackBufferHeight, params_.FullScreen_RefreshRateInHz,
             params_.BackBufferFormat};
  }
  return D3D_OK;
}

// The call is logged even when refused. A lost device has to reach kNotReset first; a working one
// may be reset at will. Failure leaves both the cooperative state and the caller's parameters
// unchanged.
HRESULT RefDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  Log("Reset");
  if (!params) return D3DERR_INVALIDCALL;
  if (cooperative_ == Cooperative::kLost) return D3DERR_DEVICELOST;
  // Default-pool resources do not survive a reset: the caller must free them first.
  if (tracker_->defaultPoolResources > 0) return D3DERR_INVALIDCALL;
  // Restore is tried only when there is a backend whose context has died. It comes before
  // MakeSwapChain so that the cooperative state returns to kOk only with a live context.
  if (backend_ && !backend_->ContextAlive() && !backend_->Restore()) return D3DERR_DEVICELOST;
  HRESULT hr = MakeSwapChain(*params);
  if (SUCCEEDED(hr)) {
    cooperative_ = Cooperative::kOk;
    *params = params_;
  }
  return hr;
}

// The rectangles and the dirty region are ignored: the whole back buffer is shown each time. The
// window argument matters only when the backend did not show the frame itself.
HRESULT RefDevice::Present(const RECT*, const RECT*, HWND window, const RGNDATA*) {
  Log("Present");
  if (cooperative_ != Cooperative::kOk) return D3DERR_DEVICELOST;
  // Presenting between BeginScene and EndScene is refused, and neither presented_ nor the count
  // changes.
  if (inScene_) return D3DERR_INVALIDCALL;
  bool shown = false;
  if (backend_) {
    if (!backend_->ContextAlive()) {
      cooperative_ = Cooperative::kNotReset;
      return D3DERR_DEVICELOST;
    }
    // True means the backend put the frame on screen. The copy below is made either way, so
    // presented_ holds the last frame on both paths.
    shown = backend_->Present(*backBuffer_);
  }
  RefSurface::Params p;
  p.width = backBuffer_->Width();
  p.height = backBuffer_->Height();
  p.format = backBuffer_->Format();
  // With no tracker passed, this copy does not count towards the video memory in use or the
  // default-pool resources that make Reset refuse.
  presented_ = RefSurface::Create(p, nullptr);
  // A single copy covers all rows, padding included. It relies on both surfaces having the same
  // pitch, hence the identical width, height and format above.
  std::memcpy(presented_->Bits(), backBuffer_->Bits(), static_cast<size_t>(backBuffer_->Pitch()) * p.height);
  ++presentCount_;
  if (!shown) ShowInWindow(window ? window : params_.hDeviceWindow);
  return D3D_OK;
}

// Needs presented_ to be set, so Present calls it only after making the copy.
void RefDevice::ShowInWindow(HWND window) { PresentSurfaceInWindow(*presented_, window); }

// Copying the ComPtr takes a reference and Detach passes it to the caller, who must release it.
// The same pattern serves GetRenderTarget and GetDepthStencilSurface.
HRESULT RefDevice::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return D3DERR_INVALIDCALL;
  *out = ComPtr<RefSurface>(backBuffer_).Detach();
  return D3D_OK;
}

HRESULT RefDevice::SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface8* image) {
  Log("SetCursorProperties(%u,%u)", hotSpotX, hotSpotY);
  auto* source = static_cast<RefSurface*>(image);
  // The hot spot has to lie on a pixel of the image: a 32 pixel wide cursor accepts 0 to 31.
  if (!source || source->Format() != D3DFMT_A8R8G8B8 || hotSpotX >= source->Width() ||
      hotSpotY >= source->Height())
    return D3DERR_INVALIDCALL;
  RefSurface::Params p;
  p.width = source->Width();
  p.height = source->Height();
  p.format = D3DFMT_A8R8G8B8;
  // The image is copied, so the caller may change or release its surface afterwards. The hot spot
  // is stored only once the image has passed the checks, which keeps the old cursor whole on a
  // refused call.
  cursor_.image = RefSurface::Create(p, nullptr);
  std::memcpy(cursor_.image->Bits(), source->Bits(), static_cast<size_t>(source->Pitch()) * p.height);
  cursor_.hotSpotX = hotSpotX;
  cursor_.hotSpotY = hotSpotY;
  return D3D_OK;
}

void RefDevice::SetCursorPosition(int x, int y, DWORD) {
  cursor_.x = x;
  cursor_.y = y;
}

// Returns the visibility from before the call, so a caller can put it back later.
BOOL RefDevice::ShowCursor(BOOL show) {
  BOOL previous = cursor_.shown;
  cursor_.shown = show;
  return previous;
}

namespace {

// Hands a new object to an interface out-parameter; a null object means the
// request could not be met.
template <class T, class Interface>
HRESULT HandOut(ComPtr<T> object, Interface** out) {
  // The callers have already set the out-parameter to null, so a failure leaves null there and not
  // a stale pointer. On success the object's reference moves to the caller.
  if (!object) return D3DERR_INVALIDCALL;
  *out = object.Detach();
  return D3D_OK;
}

}  // namespace

HRESULT RefDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool, IDirect3DTexture8** out) {
  Log("CreateTexture(%u,%u,%u,0x%x,%u,%u)", width, height, levels, usage, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The size limits come from the device's own caps, which a backend may have adjusted, while the
  // format list comes from the adapter.
  if (width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight || !SupportsTextureFormat(format))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  return HandOut(RefTexture::Create(width, height, levels, usage, format, pool, tracker_,
                                                adapter_.texturePitchAlignment), out);
}

// The minimum length applies only with an FVF: position plus diffuse colour takes 12 + 4 = 16
// bytes, so 15 is refused. An fvf of 0 names no layout and skips the check.
HRESULT RefDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer8** out) {
  Log("CreateVertexBuffer(%u,0x%x,0x%x,%u)", length, usage, fvf, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // An FVF buffer must hold at least one vertex.
  if (fvf != 0 && length < FvfVertexSize(fvf)) return D3DERR_INVALIDCALL;
  return HandOut(RefVertexBuffer::Create(length, usage, fvf, pool, tracker_), out);
}

HRESULT RefDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer8** out) {
  Log("CreateIndexBuffer(%u,0x%x,%u,%u)", length, usage, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  return HandOut(RefIndexBuffer::Create(length, usage, format, pool, tracker_), out);
}

HRESULT RefDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      BOOL lockable, IDirect3DSurface8** out) {
  Log("CreateRenderTarget(%u,%u,%u)", width, height, format);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Any convertible colour format will do here, unlike the back buffer, whose format must be among
  // the adapter's display formats.
  if (!IsConvertibleColorFormat(format)) return D3DERR_INVALIDCALL;
  RefSurface::Params p{.width = width,
                       .height = height,
                       .format = format,
                       .usage = D3DUSAGE_RENDERTARGET,
                       .pool = D3DPOOL_DEFAULT,
                       .multiSample = multiSample,
                       .lockable = lockable != 0};
  return HandOut(RefSurface::Create(p, tracker_), out);
}

HRESULT RefDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, IDirect3DSurface8** out) {
  Log("CreateDepthStencilSurface(%u,%u,%u)", width, height, format);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!SupportsDepthFormat(format)) return D3DERR_INVALIDCALL;
  RefSurface::Params p{.width = width,
                       .height = height,
                       .format = format,
                       .usage = D3DUSAGE_DEPTHSTENCIL,
                       .pool = D3DPOOL_DEFAULT,
                       .multiSample = multiSample,
                       .lockable = format == D3DFMT_D16_LOCKABLE};
  return HandOut(RefSurface::Create(p, tracker_), out);
}

// The surface lives in system memory, so the adapter's format lists are not consulted; depth
// formats are turned away.
HRESULT RefDevice::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out) {
  Log("CreateImageSurface(%u,%u,%u)", width, height, format);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  RefSurface::Params p{.width = width, .height = height, .format = format, .pool = D3DPOOL_SYSTEMMEM};
  return HandOut(RefSurface::Create(p, tracker_), out);
}

HRESULT RefDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                             const POINT* points) {
  Log("CopyRects(%u)", rects ? count : 0u);
  auto* src = static_cast<RefSurface*>(source);
  auto* dst = static_cast<RefSurface*>(dest);
  // Nothing is converted or stretched here, so the formats must match exactly. A surface cannot be
  // copied onto itself, and neither side may be locked.
  if (!src || !dst || src == dst || src->Format() != dst->Format() || IsDepthFormat(src->Format()) ||
      src->IsLocked() || dst->IsLocked())
    return D3DERR_INVALIDCALL;
  RECT whole{0, 0, static_cast<int32_t>(src->Width()), static_cast<int32_t>(src->Height())};
  // Null rects means the whole source, whatever count says. With null points each rectangle lands
  // at its own source position.
  if (!rects) count = 1;
  UINT block = BytesPerBlock(src->Format());
  // Block-compressed formats store 4x4 pixel blocks, so the copy counts in blocks; other formats
  // count in single pixels.
  UINT unit = block ? 4 : 1;  // pixels per row or column of storage units
  UINT unitBytes = block ? block : BytesPerPixel(src->Format());
  // Check every rectangle before copying any, so that a bad one changes nothing.
  for (UINT pass = 0; pass < 2; ++pass) {
    for (UINT i = 0; i < count; ++i) {
      const RECT& r = rects ? rects[i] : whole;
      POINT at = points ? points[i] : POINT{r.left, r.top};
      // Runs before the size arithmetic, so the width and height taken from the rectangle are
      // known to fit the source.
      if (!RectInside(&r, src->Width(), src->Height())) return D3DERR_INVALIDCALL;
      // The destination's far corner is computed wide: a point near the
      // largest coordinate must not wrap round into the surface.
      int64_t right = int64_t{at.x} + (r.right - r.left), bottom = int64_t{at.y} + (r.bottom - r.top);
      if (at.x < 0 || at.y < 0 || right > int64_t{dst->Width()} || bottom > int64_t{dst->Height()})
        return D3DERR_INVALIDCALL;
      // Only the corners where copying starts must sit on a block boundary; the width and height
      // may be anything, since partial blocks are rounded up below.
      if (block && (r.left % 4 || r.top % 4 || at.x % 4 || at.y % 4)) return D3DERR_INVALIDCALL;
      if (pass == 0) continue;
      // For example, 10 pixels of an 8-byte block format give (10 + 3) / 4 = 3 blocks, or 24 bytes
      // per row. With a unit of 1 the rounding has no effect.
      UINT rowBytes = (static_cast<UINT>(r.right - r.left) + unit - 1) / unit * unitBytes;
      UINT rows = (static_cast<UINT>(r.bottom - r.top) + unit - 1) / unit;
      for (UINT y = 0; y < rows; ++y) {
        // Dividing by the unsigned unit is correct only because the checks above have ruled out
        // negative coordinates. A block row takes one pitch: top 8 starts at block row 2.
        const uint8_t* from = src->Bits() + static_cast<size_t>(r.top / unit + y) * src->Pitch() +
                              static_cast<size_t>(r.left / unit) * unitBytes;
        uint8_t* to = dst->Bits() + static_cast<size_t>(at.y / unit + y) * dst->Pitch() +
                      static_cast<size_t>(at.x / unit) * unitBytes;
        std::memmove(to, from, rowBytes);
      }
    }
  }
  // The pixels were written straight through Bits rather than by locking, so the destination has
  // to be marked here.
  dst->MarkCpuWritten();
  return D3D_OK;
}

HRESULT RefDevice::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depthStencil) {
  Log("SetRenderTarget");
  auto* t = static_cast<RefSurface*>(target);
  auto* d = static_cast<RefSurface*>(depthStencil);
  // Both surfaces are checked before either is assigned, so a refused call leaves the old pair
  // bound.
  if (t) {
    D3DSURFACE_DESC desc;
    t->GetDesc(&desc);
    if (!(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  }
  if (d) {
    // The depth buffer is measured against the target that will be in force, the current one when
    // target is null. It may be larger but not smaller: 1024x768 suits a 640x480 target, 512x512
    // does not.
    const RefSurface* colour = t ? t : renderTarget_.Get();
    if (!IsDepthFormat(d->Format()) || d->Width() < colour->Width() || d->Height() < colour->Height())
      return D3DERR_INVALIDCALL;
  }
  // A null target keeps the current one; a null depth buffer means none.
  if (t) renderTarget_ = ComPtr<RefSurface>::Share(t);
  depthStencil_ = ComPtr<RefSurface>::Share(d);
  // The viewport goes back to the full target with depth 0 to 1 on each successful call, even if
  // the target stays the same. A caller's own viewport must therefore be set after this.
  state_.viewport = {0, 0, renderTarget_->Width(), renderTarget_->Height(), 0.0f, 1.0f};
  return D3D_OK;
}

HRESULT RefDevice::GetRenderTarget(IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = ComPtr<RefSurface>(renderTarget_).Detach();
  return D3D_OK;
}

HRESULT RefDevice::GetDepthStencilSurface(IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = ComPtr<RefSurface>(depthStencil_).Detach();
  // Having no depth buffer bound is reported as D3DERR_NOTFOUND with a null out-parameter, not as
  // an invalid call.
  return *out ? D3D_OK : D3DERR_NOTFOUND;
}

}  // namespace gfx
