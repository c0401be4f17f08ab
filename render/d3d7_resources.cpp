/*
 * Implements textures, surfaces, vertex and index buffers, render-to-texture and sprites on
 * DirectDraw 7 surfaces and the D3DX7 functions reached through a binding. Texture loads from
 * image ids, paths or memory end in one path-based Load, which picks a format from the DDS header,
 * has D3DX create the surface and then scans its alpha. The wrappers hold a counted reference to
 * their surface or buffer and give it up in Release, which their destructors call; index buffers
 * are plain heap memory instead. Calls that need D3DX check that the binding is complete before
 * using it.
 */
#include "prismor/d3d7_resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/image/dds.h"
#include "gfx/core/ref_device.h"
#include "outside/utils/registry.h"
#include "prismor/d3d_application7.h"
#include "prismor/dds_reader.h"
#include "prismor/direct3d_device7.h"
#include "prismor/display_link.h"
#include "render/d3dx7_binding.h"

using namespace gfx;

namespace {

// Compared with a word read straight from the file, so it assumes a little-endian machine: the
// first byte, 'D', is the low byte 0x44.
constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "

// Null while there is no framework.
IDirect3DDevice7* FrameworkDevice() {
  CDDFramework7* framework = GetFramework7();
  return framework ? framework->GetD3DDevice() : nullptr;
}

// The DDS header of a file: left as it is (first word 0) unless the file
// begins with the magic and a whole header follows.
void PeekDdsHeader(const std::string& path, formats::DdsHeader* header) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  uint32_t magic = 0;
  if (std::fread(&magic, 1, 4, file) == 4 && magic == kDdsMagic) {
    // A short read may have filled part of the header. Zeroing size marks it as absent, since that
    // is the field LoadFormatOf tests.
    if (std::fread(header, 1, sizeof *header, file) != sizeof *header) header->size = 0;
  } else {
    header->size = 0;
  }
  std::fclose(file);
}

// The D3DX format a texture of this DDS file is loaded in.
D3DX_SURFACEFORMAT LoadFormatOf(const formats::DdsHeader& header) {
  // No usable header, for instance because the file is not a DDS: the choice of format is left to
  // D3DX.
  if (header.size == 0) return D3DX_SF_UNKNOWN;
  const D3DFORMAT format = FormatFromDDSHeader(&header);
  // Compressed files are loaded into 16-bit formats that keep some of their alpha: DXT1 has at
  // most one bit of it and gets the 1-bit format, DXT3 has four and gets the 4-bit one.
  switch (format) {
    case D3DFMT_R5G6B5: return D3DX_SF_R5G6B5;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_DXT1: return D3DX_SF_A1R5G5B5;
    case D3DFMT_DXT3: return D3DX_SF_A4R4G4B4;
    default: return D3DX_SF_UNKNOWN;
  }
}

// Clears the pointer as well, so a second call, such as the destructor's after an explicit
// Release, does nothing.
template <class T>
void ReleaseInto(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Textures.

CDirect3DTexture7::~CDirect3DTexture7() { Release(); }

// Returns the count the surface reports after this reference is dropped, not an error code; 0 also
// stands for having had no surface.
HRESULT CDirect3DTexture7::Release() {
  if (!m_surface) return 0;
  const HRESULT left = HRESULT(m_surface->Release());
  m_surface = nullptr;
  return left;
}

// Sets the recorded sizes alone; the surface is neither made nor resized.
HRESULT CDirect3DTexture7::SetSize(UINT width, UINT height) {
  m_width = m_trueWidth = width;
  m_height = m_trueHeight = height;
  return 0;
}

// The other loaders end up here. The limited style halves the image, keeps it within the device's
// limits and forces a 1-bit alpha format; other styles use the format found from the header.
HRESULT CDirect3DTexture7::Load(unsigned short, const CString& path, TextureLoadStyle style) {
  formats::DdsHeader header{};
  PeekDdsHeader(path, &header);
  DWORD width = 0xFFFFFFFF, height = 0xFFFFFFFF;
  D3DX_SURFACEFORMAT format = LoadFormatOf(header);
  if (style == TextureLoadLimited) {
    CD3DDeviceDesc caps;
    if (Render3D* renderer = GetGlobalRenderer()) renderer->GetDeviceCaps(caps);
    width = caps.MaxTextureWidth;
    height = caps.MaxTextureHeight;
    // Half the file's width, capped by the device: 512 gives 256 if the limit is at least that. A
    // width of 0 (no header) or 1 halves to 0, and the device limit is used instead.
    if (header.width / 2) width = std::min<DWORD>(header.width / 2, width);
    if (header.height / 2) height = std::min<DWORD>(header.height / 2, height);
    format = D3DX_SF_A1R5G5B5;
  }
  const D3DX7Binding& d3dx = D3DX7();
  if (!d3dx.Complete()) return platform::E_FAIL;
  // The old surface is dropped before D3DX writes a new pointer into m_surface, or its reference
  // would leak. Coming after the binding check, it leaves the old texture in place when D3DX is
  // not available.
  Release();
  DWORD levels = 0xFFFFFFFF;
  // D3DX takes a writable char pointer, so it is given a copy of the path.
  std::string file = path;
  const HRESULT hr = d3dx.createTextureFromFile(FrameworkDevice(), nullptr, &width, &height, &format, nullptr,
                                                &m_surface, &levels, file.data(), D3DX_FILTERTYPE(0xFFFFFFFF));
  if (FAILED(hr)) return hr;
  // Size and format were passed by address; what they hold after the call is what gets stored and
  // scanned.
  m_width = width;
  m_height = height;
  return CalculateTextureTrueSize(format);
}

HRESULT CDirect3DTexture7::Load(unsigned short hint, int imageId, TextureLoadStyle) {
  // The style argument is ignored: images loaded by id use the tiled style.
  return Load(hint, GetImagePath(unsigned(imageId)), TextureLoadTiled);
}

HRESULT CDirect3DTexture7::LoadEx(unsigned short hint, const CString& path, bool) {
  return Load(hint, path, TextureLoadLimited);
}

// The data is either a DDS file or a 32-bit byte count followed by one; it
// goes through a temporary file of its own.
HRESULT CDirect3DTexture7::Load(unsigned short hint, unsigned char* data, int size, bool) {
  if (!data || size < 0) return platform::E_INVALIDARG;
  const unsigned char* bytes = data;
  size_t count = size_t(size);
  uint32_t words[2] = {};
  if (count >= 8) std::memcpy(words, data, 8);
  // The magic in the second word means a byte count comes first. A bare DDS file has the magic in
  // the first word and falls through with all its bytes.
  if (count >= 8 && words[1] == kDdsMagic) {
    // The count may not exceed what follows it: with 132 bytes of data, at most 128. The
    // comparison is made in 64 bits, and count is at least 8 here, so the subtraction cannot wrap.
    if (uint64_t{words[0]} > count - 4) return platform::E_INVALIDARG;
    bytes = data + 4;
    count = words[0];
  }
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/gh2tmp.XXXXXX";
  // mkstemp replaces the X's in place and creates the file, so path then holds a name of its own
  // for this call.
  const int fd = mkstemp(path.data());
  if (fd < 0) return platform::E_FAIL;
  size_t written = 0;
  // write may take fewer bytes than asked, so it is repeated from where it stopped. An error or a
  // zero result ends the loop, and the short total then makes the load fail.
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  close(fd);
  const HRESULT hr = written == count ? Load(hint, path, TextureLoadLimited) : platform::E_FAIL;
  // Runs whether the load worked or not, so no temporary file is left behind; D3DX has finished
  // with it by now.
  std::remove(path.c_str());
  return hr;
}

HRESULT CDirect3DTexture7::GetSize(CSize& size, UINT) {
  if (!m_surface) return platform::E_FAIL;
  size.cx = int32_t(m_width);
  size.cy = int32_t(m_height);
  return 0;
}

HRESULT CDirect3DTexture7::GetTrueSize(CSize& size) {
  if (!m_surface) return platform::E_FAIL;
  size.cx = int32_t(m_trueWidth);
  size.cy = int32_t(m_trueHeight);
  return 0;
}

// Locks the whole surface; the level is ignored. The description is filled from the recorded size,
// with the format left unknown, so callers must learn the pixel layout elsewhere. A successful
// call has to be paired with Unlock.
HRESULT CDirect3DTexture7::Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT) {
  if (!m_surface) return platform::E_FAIL;
  DDSURFACEDESC2 dd{};
  dd.dwSize = sizeof dd;
  const HRESULT hr = m_surface->Lock(nullptr, &dd, 0, nullptr);
  if (FAILED(hr)) return hr;
  locked.Pitch = dd.lPitch;
  locked.pBits = dd.lpSurface;
  desc = {};
  desc.Format = D3DFMT_UNKNOWN;
  desc.Type = D3DRTYPE_TEXTURE;
  desc.Pool = D3DPOOL_SYSTEMMEM;
  desc.Size = m_width * m_height;
  desc.Width = m_width;
  desc.Height = m_height;
  return hr;
}

HRESULT CDirect3DTexture7::Unlock() { return m_surface ? m_surface->Unlock(nullptr) : platform::E_FAIL; }

// Scans the pixels for the furthest column and row that are not almost transparent. The result is
// also what Load returns.
HRESULT CDirect3DTexture7::CalculateTextureTrueSize(D3DX_SURFACEFORMAT format) {
  D3DLOCKED_RECT locked{};
  D3DSURFACE_DESC desc{};
  if (FAILED(Lock(locked, desc, 0))) return platform::E_FAIL;
  m_trueWidth = m_trueHeight = 0;
  const UINT bytes = format == D3DX_SF_A8R8G8B8 ? 4 : 2;
  // The scan reads just these four layouts. For others the full size is recorded and failure
  // returned, while the surface stays loaded.
  if (format != D3DX_SF_A8R8G8B8 && format != D3DX_SF_R5G6B5 && format != D3DX_SF_A1R5G5B5 &&
      format != D3DX_SF_A4R4G4B4) {
    m_trueWidth = m_width;
    m_trueHeight = m_height;
    Unlock();
    return platform::E_FAIL;
  }
  for (UINT y = 0; y < m_height; ++y) {
    // Rows lie a pitch apart, which may be more than the pixels take.
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    for (UINT x = 0; x < m_width; ++x) {
      const uint8_t* p = row + size_t(x) * bytes;
      // Put together from bytes, low byte first, as the 16-bit formats are stored. For the 32-bit
      // format it is computed but not used.
      const uint16_t v16 = uint16_t(p[0] | p[1] << 8);
      uint32_t alpha = 0;
      switch (format) {
        case D3DX_SF_A8R8G8B8: alpha = p[3]; break;
        case D3DX_SF_R5G6B5: alpha = 255; break;
        case D3DX_SF_A1R5G5B5: alpha = (v16 & 0x8000) ? 255 : 0; break;
        // Four alpha bits scaled by 16: a value of 1 becomes 16 and passes the threshold below, so
        // in this format just a zero alpha counts as transparent.
        default: alpha = (v16 >> 12) * 16; break;
      }
      if (alpha > 8) {
        m_trueWidth = std::max(m_trueWidth, x);
        // Rows are visited from the top down, so plain assignment keeps the lowest one. Columns
        // start again on each row and need the maximum.
        m_trueHeight = y;
      }
    }
  }
  return Unlock();
}

// Raises each colour field that is below the matching part of colour, pixel by pixel. Alpha is
// untouched, and surfaces that are not 16-bit are left unchanged with success returned.
HRESULT CDirect3DTexture7::Clamp(DWORD colour) {
  D3DLOCKED_RECT locked{};
  D3DSURFACE_DESC desc{};
  if (FAILED(Lock(locked, desc, 0))) return platform::E_FAIL;
  DDPIXELFORMAT pf{};
  m_surface->GetPixelFormat(&pf);
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  // The floor in the surface's own 16-bit fields (R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4).
  const uint32_t masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
  const uint32_t levels[3] = {r, g, b};
  if (pf.dwRGBBitCount == 16) {
    for (UINT y = 0; y < m_height; ++y) {
      auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
      for (UINT x = 0; x < m_width; ++x) {
        uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
        for (int c = 0; c < 3; ++c) {
          const uint32_t mask = masks[c];
          // A format may lack a field, and __builtin_ctz is undefined for zero.
          if (!mask) continue;
          const int shift = __builtin_ctz(mask);
          const uint32_t width = uint32_t(__builtin_popcount(mask));
          // The 8-bit level is cut to the field's width and moved into place. Red 0x40 with mask
          // 0xF800 has width 5 and shift 11: 0x40 >> 3 is 8, and 8 << 11 is 0x4000.
          const uint32_t floor = (levels[c] >> (8 - width)) << shift;
          // Both sides sit at the field's own position, so they compare correctly without shifting
          // the pixel down.
          if ((v & mask) < floor) v = uint16_t((v & ~mask) | floor);
        }
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
      }
    }
  }
  return Unlock();
}

// Makes a surface of the same size in the new format, has D3DX convert the pixels into it, then
// swaps it in. Until the swap a failure keeps the old surface, though a clamp already applied to
// it stays.
HRESULT CDirect3DTexture7::ChangeFormat(D3DFORMAT format, DWORD* clampColour) {
  CSize size;
  if (FAILED(GetSize(size, 0))) return platform::E_FAIL;
  if (clampColour) Clamp(*clampColour);
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) return platform::E_FAIL;
  CachableTextureC* handle = nullptr;
  HRESULT hr = renderer->D3DXCreateTexture(UINT(size.cx), UINT(size.cy), handle, 1, 0, format, D3DPOOL_SYSTEMMEM);
  if (FAILED(hr)) {
    delete handle;
    return hr;
  }
  const D3DX7Binding& d3dx = D3DX7();
  IDirectDrawSurface7* fresh = static_cast<IDirectDrawSurface7*>(*handle->GetTexture());
  hr = d3dx.Complete() ? d3dx.loadTextureFromSurface(FrameworkDevice(), fresh, 1, m_surface, nullptr, nullptr,
                                                     D3DX_FILTERTYPE(1))
                       : platform::E_FAIL;
  if (FAILED(hr)) {
    delete handle;
    return hr;
  }
  // The new surface is taken over with a reference of its own; the handle
  // is then given up, which releases its reference.
  fresh->AddRef();
  Release();
  m_surface = fresh;
  delete handle;
  return 0;
}

// Converts the source's pixels into the surface this texture already has; the second argument is
// ignored.
HRESULT CDirect3DTexture7::CopyFromTexture(CDirect3DTexture* source, DWORD*) {
  const D3DX7Binding& d3dx = D3DX7();
  if (!source || !d3dx.Complete()) return platform::E_FAIL;
  return d3dx.loadTextureFromSurface(FrameworkDevice(), m_surface, 1, static_cast<IDirectDrawSurface7*>(*source),
                                     nullptr, nullptr, D3DX_FILTERTYPE(1));
}

HRESULT CDirect3DTexture7::GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) {
  D3DLOCKED_RECT scratch{};
  if (FAILED(Lock(scratch, desc, level))) return platform::E_FAIL;
  // The lock is needed just to fill the description, so it is undone at once and its failure is
  // reported too.
  return SUCCEEDED(Unlock()) ? 0 : platform::E_FAIL;
}

// Surfaces.

CDirectDrawSurface7::~CDirectDrawSurface7() { Release(); }

HRESULT CDirectDrawSurface7::Release() {
  ReleaseInto(m_surface);
  return 0;
}

HRESULT CDirectDrawSurface7::Set(IDirectDrawSurface7* surface) {
  // The new reference is taken before the old one is dropped: if both are the same surface,
  // releasing first could destroy it.
  if (surface) surface->AddRef();
  ReleaseInto(m_surface);
  m_surface = surface;
  return 0;
}

HRESULT CDirectDrawSurface7::CopySurface(Render3D* renderer, const RECT* rect) {
  if (!renderer || !renderer->GetSurface() || !rect) return platform::E_INVALIDARG;
  return renderer->CopyRects(*this, *renderer->GetSurface(), rect, 1, nullptr);
}

HRESULT CDirectDrawSurface7::CopyZSurface(Render3D* renderer, const RECT* rect) {
  // The depth surface is reached through the Direct3D 7 device class, so other renderers are
  // refused. A null renderer also casts to null and is caught by the same check.
  auto* device = dynamic_cast<CDirect3DDevice7*>(renderer);
  if (!device || !rect) return platform::E_INVALIDARG;
  return device->CopyRects(*this, *device->GetZSurface(), rect, 1, nullptr);
}

// Vertex and index buffers.

CVertexBuffer7::~CVertexBuffer7() { Release(); }

HRESULT CVertexBuffer7::Release() {
  ReleaseInto(m_buffer);
  return 0;
}

// The whole buffer is locked and the pointer moved on by offset, in bytes; the requested length is
// ignored.
HRESULT CVertexBuffer7::Lock(UINT offset, UINT, unsigned char** data, DWORD flags) {
  if (!m_buffer || !data) return platform::E_INVALIDARG;
  void* bytes = nullptr;
  DWORD size = 0;
  const HRESULT hr = m_buffer->Lock(flags, &bytes, &size);
  if (FAILED(hr)) return hr;
  // The size is known just after locking, so the check comes late and must unlock before failing.
  // An offset equal to the size passes and gives the end of the buffer.
  if (offset > size) {
    m_buffer->Unlock();
    return platform::E_INVALIDARG;
  }
  *data = static_cast<unsigned char*>(bytes) + offset;
  return hr;
}

HRESULT CVertexBuffer7::Unlock() { return m_buffer ? m_buffer->Unlock() : platform::E_INVALIDARG; }

HRESULT CVertexBuffer7::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!m_buffer || !desc) return platform::E_INVALIDARG;
  D3DVERTEXBUFFERDESC d{};
  d.dwSize = sizeof d;
  const HRESULT hr = m_buffer->GetVertexBufferDesc(&d);
  if (FAILED(hr)) return hr;
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = 0;
  desc->Pool = D3DPOOL_SYSTEMMEM;
  // Bytes, from the vertex size its format implies: 100 vertices of 32 bytes give 3200.
  desc->Size = FvfVertexSize(d.dwFVF) * d.dwNumVertices;
  desc->FVF = d.dwFVF;
  return hr;
}

CIndexBuffer7::CIndexBuffer7(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  // Zeroed memory owned by this object. At least one byte is asked for, because calloc may return
  // null for zero and null is taken as failure here.
  m_memory = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
  m_desc.Format = format;
  m_desc.Type = D3DRTYPE_INDEXBUFFER;
  m_desc.Usage = usage;
  m_desc.Pool = pool;
  // A failed allocation shows up as size 0 and makes Lock fail; the constructor itself reports
  // nothing.
  m_desc.Size = m_memory ? size : 0;
}

CIndexBuffer7::~CIndexBuffer7() { Release(); }

HRESULT CIndexBuffer7::Release() {
  std::free(m_memory);
  m_memory = nullptr;
  m_desc.Size = 0;
  return 0;
}

// Plain memory, so there is nothing to wait for: length and flags are ignored and the pointer
// stays good until Release.
HRESULT CIndexBuffer7::Lock(UINT offset, UINT, unsigned char** data, DWORD) {
  if (!m_memory || !data || offset > m_desc.Size) return platform::E_INVALIDARG;
  *data = m_memory + offset;
  return 0;
}

HRESULT CIndexBuffer7::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return platform::E_INVALIDARG;
  *desc = m_desc;
  return 0;
}

// Render to texture.

CRenderToTexture7::CRenderToTexture7(UINT width, UINT height, Render3D* device)
    : m_width(width), m_height(height), m_device(device) {}

CRenderToTexture7::~CRenderToTexture7() = default;

// Saves the device's viewport and target, then switches to the texture and starts a scene.
// EndScene puts back what was saved here, so the two calls belong together and cannot be nested on
// one object.
HRESULT CRenderToTexture7::BeginScene(CachableTextureC* target, const D3DVIEWPORT8* viewport) {
  auto* device = dynamic_cast<CDirect3DDevice7*>(m_device);
  if (!device) return platform::E_FAIL;
  CD3DViewport2 saved;
  device->GetViewport(&saved);
  m_savedViewport = saved;
  device->GetRenderTarget(m_savedTarget);
  auto* texture = target ? dynamic_cast<CDirect3DTexture7*>(target->GetTexture()) : nullptr;
  const HRESULT set = texture ? device->SetRenderTarget(*texture, 0) : platform::E_INVALIDARG;
  // Used when no viewport is given: the full size passed to the constructor, with the whole depth
  // range from 0 to 1.
  const D3DVIEWPORT8 whole{0, 0, m_width, m_height, 0.0f, 1.0f};
  device->SetViewport(viewport ? viewport : &whole);
  if (FAILED(set)) return set;
  return device->BeginScene();
}

HRESULT CRenderToTexture7::EndScene() {
  auto* device = dynamic_cast<CDirect3DDevice7*>(m_device);
  if (!device) return platform::E_FAIL;
  // The scene is ended on the texture before the old target returns. Its result is what the caller
  // gets; the results of restoring are not reported.
  const HRESULT hr = device->EndScene();
  device->SetRenderTarget(m_savedTarget, 0);
  device->SetViewport(&m_savedViewport);
  return hr;
}

// Sprites.

CSprite7::CSprite7(CDirect3DDevice7* device) : m_device(device) {
  const D3DX7Binding& d3dx = D3DX7();
  if (!device) return;
  if (d3dx.Complete()) d3dx.prepareDeviceForSprite(*device, FALSE);
  // Set after D3DX has prepared the device, so these values win: alpha comes from the texture
  // alone, the alpha test is off and the second stage is disabled.
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// D3DX places the sprite by its centre, while callers give the top-left corner as the translation.
// The rotation centre and the colour are ignored.
HRESULT CSprite7::Draw(CachableTextureC* texture, const RECT* source, const D3DXVECTOR2* scale, const D3DXVECTOR2*,
                       float rotation, const D3DXVECTOR2* translation, DWORD) {
  const D3DX7Binding& d3dx = D3DX7();
  if (!m_device || !texture || !texture->GetTexture() || !d3dx.Complete()) return platform::E_FAIL;
  CSize size;
  texture->GetTexture()->GetSize(size, 0);
  const float sx = scale ? scale->x : 1.0f, sy = scale ? scale->y : 1.0f;
  const float tx = translation ? translation->x : 0.0f, ty = translation ? translation->y : 0.0f;
  // Half the scaled size plus the translation: a 64 x 32 texture scaled by (2, 1) and moved by
  // (10, 20) has its centre at (74, 36). The whole texture's size is used even when source picks a
  // part.
  const D3DXVECTOR3 point(float(size.cx) * sx * 0.5f + tx, float(size.cy) * sy * 0.5f + ty, 0.0f);
  return d3dx.drawSpriteSimple(static_cast<IDirectDrawSurface7*>(*texture->GetTexture()), *m_device, &point, 1.0f,
                               std::max(sx, sy), rotation, nullptr, source);
}

long CreateTexture7(CDirect3DTexture*& out) {
  out = new CDirect3DTexture7;
  return 0;
}

CDirectDrawSurface* CreateDDSurface7() { return new CDirectDrawSurface7; }
