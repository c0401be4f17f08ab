// The hardware-path texture: its tiles, sizes, locks, and the loads by path,
// by image id and from memory.
#include "prismor/direct3d_texture8.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "formats/image/dds.h"
#include "gfx/d3dx/d3dx_texture.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "prismor/direct3d_device8.h"
#include "prismor/display_link.h"

using namespace gfx;

namespace {

constexpr HRESULT kNoTile = MakeD3DResult(0);  // 0x88760000
// Used when an image is shrunk while loading: mirroring makes the filter reflect at the edges
// instead of wrapping round, so opposite borders do not bleed into each other.
constexpr DWORD kHalfFilter = D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR_U | D3DX_FILTER_MIRROR_V;  // 0x30003

const formats::DdsHeader& AsHeader(const unsigned char* bytes) {
  return *reinterpret_cast<const formats::DdsHeader*>(bytes);
}

// The file that a path names on disk: as written when it exists, else the
// spelling that differs only in letter case; nothing when neither exists.
std::optional<std::string> OnDisk(const std::string& path) {
  if (auto found = platform::ResolveCaseInsensitive(path)) return found->string();
  return std::nullopt;
}

// ".tga" in any letter case replaced by ".dds".
std::string DdsNameFor(const std::string& path) {
  std::string out = path;
  // Each match in the string is replaced, not only the ending: "a.tga.old" becomes "a.dds.old".
  // Both texts are four characters long, so a replacement does not shift the rest of the scan.
  for (size_t at = 0; at + 4 <= out.size(); ++at) {
    bool tga = out[at] == '.';
    for (size_t i = 1; i < 4 && tga; ++i) tga = std::tolower(static_cast<unsigned char>(out[at + i])) == "tga"[i - 1];
    if (tga) out.replace(at, 4, ".dds");
  }
  return out;
}

// Folds an HRESULT into 1 for success and 0 for failure. Callers have to compare with 1, because
// SUCCEEDED() would accept the failing 0 as well.
HRESULT ResultOfLoad(HRESULT hr) { return hr >= 0 ? 1 : 0; }

}  // namespace

CDirect3DTexture8::CDirect3DTexture8() : m_tiles(1, nullptr) {}

CDirect3DTexture8::~CDirect3DTexture8() {
  if (m_lockCopy) m_lockCopy->Release();
  if (m_lockLevel) m_lockLevel->Release();
  ReleaseTiles();
}

// The header readers zero m_header before parsing, and a valid DDS header stores its own length in
// the size field, so zero means that nothing is cached.
bool CDirect3DTexture8::HeaderCached() const { return AsHeader(m_header).size != 0; }

const DDSHeader& CDirect3DTexture8::CachedHeader() const { return AsHeader(m_header); }

IDirect3DDevice8* CDirect3DTexture8::GetDevice() {
  auto* renderer = dynamic_cast<CDirect3DDevice8*>(GetGlobalRenderer());
  return renderer ? static_cast<IDirect3DDevice8*>(*renderer) : nullptr;
}

void CDirect3DTexture8::ReleaseTiles() {
  // Slots are nulled but stay in the vector, so its size and m_currentTile remain usable and a
  // second call does nothing.
  for (IDirect3DTexture8*& tile : m_tiles)
    if (IDirect3DTexture8* t = std::exchange(tile, nullptr)) t->Release();
}

void CDirect3DTexture8::ReleaseCurrentTile() {
  if (IDirect3DTexture8* t = std::exchange(m_tiles[m_currentTile], nullptr)) t->Release();
}

HRESULT CDirect3DTexture8::Release() {
  ReleaseTiles();
  std::memset(m_header, 0, sizeof m_header);
  return 0;
}

void CDirect3DTexture8::ReadDDSHeader(const unsigned char* data, size_t size) {
  std::memset(m_header, 0, sizeof m_header);
  formats::DdsHeader header;
  // Parsed into a local first, so rejected data leaves m_header zeroed and HeaderCached() answers
  // false.
  if (formats::ReadDdsHeader(data, size, &header)) std::memcpy(m_header, &header, sizeof m_header);
}

void CDirect3DTexture8::ReadDDSHeader(const CString& path) {
  std::memset(m_header, 0, sizeof m_header);
  if (path.find('.') == std::string::npos) return;
  auto file = OnDisk(path);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  unsigned char start[formats::kDdsPixelsOffset];
  if (in.read(reinterpret_cast<char*>(start), sizeof start)) ReadDDSHeader(start, sizeof start);
}

// Picks the format for a load by path. When the device lacks support, 32-bit alpha and DXT3 images
// fall back to A4R4G4B4, which keeps several alpha bits, and DXT1 to A1R5G5B5, which keeps one. A
// false direct sends Load to D3DX, which converts.
CDirect3DTexture8::FormatChoice CDirect3DTexture8::ChooseForPathLoad() const {
  const formats::DdsHeader& h = AsHeader(m_header);
  const D3DFORMAT f = FormatFromDDSHeader(&h);
  if ((h.pixelFormat.flags & formats::kDdsRgbAlpha) && h.pixelFormat.rgbBitCount == 32 &&
      !IsTextureSupported(D3DFMT_A8R8G8B8, 0))
    return {D3DFMT_A4R4G4B4, false};
  if (h.pixelFormat.fourCc == D3DFMT_DXT3 && !IsTextureSupported(D3DFMT_DXT3, 0)) return {D3DFMT_A4R4G4B4, false};
  if (h.pixelFormat.fourCc == D3DFMT_DXT1 && !IsTextureSupported(D3DFMT_DXT1, 0)) return {D3DFMT_A1R5G5B5, false};
  // Other formats are not tested here: direct then only means that no fallback was chosen, and
  // Load still turns to D3DX if the creation fails.
  return {f, true};
}

CDirect3DTexture8::FormatChoice CDirect3DTexture8::ChooseForMemoryLoad() const {
  const D3DFORMAT f = FormatFromDDSHeader(&AsHeader(m_header));
  const bool supported = IsTextureSupported(f, 0);
  if ((f == D3DFMT_A8R8G8B8 || f == D3DFMT_DXT3) && !supported) return {D3DFMT_A4R4G4B4, false};
  // Here support is tested for whatever format the header gives. An unsupported DXT1 image comes
  // out as {DXT1, false}: it goes through D3DX, still asking for DXT1.
  return {f, supported};
}

HRESULT CDirect3DTexture8::Load(unsigned short hint, const CString& path, TextureLoadStyle style) {
  std::string p = path;
  // "wall.tga" is loaded from "wall.dds" when that exists. The comparison leaves names without
  // ".tga" to the second branch, and when nothing is found p stays as given and the create calls
  // report the failure.
  if (auto dds = OnDisk(DdsNameFor(path)); dds && DdsNameFor(path) != path)
    p = *dds;
  else if (auto file = OnDisk(path))
    p = *file;

  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) return 0;
  CD3DDeviceDesc caps;
  renderer->GetDeviceCaps(caps);
  ReadDDSHeader(p);

  const formats::DdsHeader& h = AsHeader(m_header);
  const bool smallDevice = caps.MaxTextureWidth < 1024 || caps.MaxTextureHeight < 1024;
  // Only a device limited below 1024 splits. With a limit of 256, a 32-bit 512x300 image gives 2
  // columns by 2 rows. Under another style the file's size is remembered for GetOriginalSize and
  // the load goes on below as a single texture.
  if (smallDevice && HeaderCached() && h.pixelFormat.rgbBitCount == 32 &&
      (h.width > caps.MaxTextureWidth || h.height > caps.MaxTextureHeight)) {
    m_imageWidth = static_cast<int>(h.width);
    m_imageHeight = static_cast<int>(h.height);
    if (style == TextureLoadTiled) return SplitDDSIntoTiles(hint, p, caps.MaxTextureWidth, caps.MaxTextureHeight);
  } else {
    // A load that fits keeps no whole-image size of an earlier split.
    m_imageWidth = m_imageHeight = -1;
  }

  const FormatChoice choice = ChooseForPathLoad();
  // Release comes before resize: the vector holds raw pointers, so shrinking it after a split
  // would drop the extra tiles without releasing them.
  ReleaseTiles();
  m_tiles.resize(1);
  m_currentTile = 0;
  IDirect3DDevice8* device = GetDevice();
  HRESULT hr = platform::E_FAIL;
  if (choice.direct && HeaderCached()) hr = CreateTextureFromDDSFile(device, &m_tiles[0], p, 0);
  // A DDS that the device cannot take as it is (beyond its limits, say) is
  // fitted to it by D3DX.
  if (!choice.direct || !HeaderCached() || FAILED(hr)) {
    const DWORD filter = hint > 2048 ? D3DX_DEFAULT : D3DX_FILTER_NONE;
    hr = D3DXCreateTextureFromFileExA(device, p.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, choice.format,
                                      D3DPOOL_MANAGED, filter, filter, 0, nullptr, nullptr, &m_tiles[0]);
  }
  return ResultOfLoad(hr);
}

HRESULT CDirect3DTexture8::Load(unsigned short hint, int imageId, TextureLoadStyle style) {
  return Load(hint, GetImagePath(static_cast<unsigned>(imageId)), style);
}

HRESULT CDirect3DTexture8::Load(unsigned short, unsigned char* data, int size, bool reduced) {
  if (!data || size <= 0) return 0;
  size_t length = static_cast<size_t>(size);
  // The magic at offset 4 instead of 0 marks the prefixed form, which SplitDDSIntoTiles also
  // builds. In a 1000-byte buffer a prefix of 996 passes and 997 is refused; bytes past the
  // prefixed length are ignored. The length test keeps the compare inside the buffer and the
  // subtraction from wrapping.
  if (length >= 8 && std::memcmp(data + 4, "DDS ", 4) == 0) {
    // A length-prefixed image: the prefix must not claim more than is there.
    uint32_t prefixed;
    std::memcpy(&prefixed, data, 4);
    if (prefixed > length - 4) return 0;
    length = prefixed;
    data += 4;
  }
  return LoadMemoryImage(data, length, reduced);
}

HRESULT CDirect3DTexture8::LoadMemoryImage(const unsigned char* data, size_t size, bool reduced) {
  Render3D* renderer = GetGlobalRenderer();
  IDirect3DDevice8* device = GetDevice();
  if (!renderer || !device || size > 0xFFFFFFFFu) return 0;
  ReadDDSHeader(data, size);
  const FormatChoice choice = ChooseForMemoryLoad();
  // Only the current slot is replaced, which lets SplitDDSIntoTiles fill its grid one tile at a
  // time by moving m_currentTile. The old tile is gone even if the new one then fails.
  ReleaseCurrentTile();
  IDirect3DTexture8** tile = &m_tiles[m_currentTile];
  const UINT length = static_cast<UINT>(size);
  HRESULT hr = platform::E_FAIL;
  if (!reduced) {
    if (choice.direct) hr = CreateTextureFromDDSMemory(device, tile, data, size, 0);
    if (FAILED(hr) || !choice.direct)
      hr = D3DXCreateTextureFromFileInMemoryEx(device, data, length, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               choice.format, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                               0, nullptr, nullptr, tile);
  } else {
    CD3DDeviceDesc caps;
    renderer->GetDeviceCaps(caps);
    const formats::DdsHeader& h = AsHeader(m_header);
    // The reduced load aims at a quarter of each side, 1024x512 becoming 256x128. Both are zero
    // when the data has no DDS header.
    const UINT w4 = h.width >> 2, h4 = h.height >> 2;
    if (h.mipMapCount > 1 && choice.direct && w4 <= caps.MaxTextureWidth && h4 <= caps.MaxTextureHeight)
      hr = CreateTextureFromDDSMemory(device, tile, data, size, 1);
    else
      hr = D3DXCreateTextureFromFileInMemoryEx(device, data, length, w4, h4, 0, 0, choice.format, D3DPOOL_MANAGED,
                                               kHalfFilter, D3DX_DEFAULT, 0, nullptr, nullptr, tile);
  }
  if (SUCCEEDED(hr)) WarmUpTexture(this);
  return hr == 0 ? 1 : 0;
}

HRESULT CDirect3DTexture8::LoadDDS(unsigned short hint, unsigned char* data, int size, bool reduced) {
  return Load(hint, data, size, reduced);
}

HRESULT CDirect3DTexture8::LoadEx(unsigned short, const CString& path, bool half) {
  const std::string p = OnDisk(path).value_or(path);
  ReadDDSHeader(p);
  const formats::DdsHeader& h = AsHeader(m_header);
  const D3DFORMAT f = FormatFromDDSHeader(&h);
  const bool supported = IsTextureSupported(f, 0);
  // The halved size is this load's own: the cached header keeps the file's.
  UINT width = HeaderCached() ? h.width : 0, height = HeaderCached() ? h.height : 0;
  IDirect3DDevice8* device = GetDevice();
  ReleaseCurrentTile();
  IDirect3DTexture8** tile = &m_tiles[m_currentTile];
  HRESULT hr;
  DWORD filter = D3DX_FILTER_NONE;
  if (!half && supported && HeaderCached()) {
    hr = CreateTextureFromDDSFile(device, tile, p, 0);
  } else {
    // A halved load passes explicit sizes, 512x256 becoming 256x128, and always goes through D3DX,
    // because the condition above admits only full-size loads.
    if (half) {
      width /= 2;
      height /= 2;
      filter = kHalfFilter;
    }
    hr = D3DXCreateTextureFromFileExA(device, p.c_str(), width, height, 1, 0, f, D3DPOOL_MANAGED, filter, filter, 0,
                                      nullptr, nullptr, tile);
  }
  if (SUCCEEDED(hr)) WarmUpTexture(this);
  return ResultOfLoad(hr);
}

HRESULT CDirect3DTexture8::GetSize(CSize& size, UINT) {
  IDirect3DTexture8* tile = m_tiles[m_currentTile];
  D3DSURFACE_DESC desc;
  if (!tile || FAILED(tile->GetLevelDesc(0, &desc))) {
    // Zeroed as well as reported, because GetPixelAt and ChangeFormat ignore the result and rely
    // on the size.
    size = CSize(0, 0);
    return kNoTile;
  }
  size = CSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  return 0;
}

HRESULT CDirect3DTexture8::GetTrueSize(CSize& size) { return GetOriginalSize(size); }

HRESULT CDirect3DTexture8::GetOriginalSize(CSize& size) {
  // A path load that fits sets both to -1, which leads to the size of the current tile. After a
  // split they hold the whole grid, 512x256 for two tiles of 256x256, where GetSize would give one
  // tile.
  if (m_imageWidth >= 0 && m_imageHeight >= 0) {
    size = CSize(m_imageWidth, m_imageHeight);
    return 0;
  }
  return GetSize(size, 0);
}

HRESULT CDirect3DTexture8::GetSurfaceLevel(UINT level, CDirectDrawSurface& out) {
  IDirect3DTexture8* tile = m_tiles[m_currentTile];
  if (!tile) return platform::E_FAIL;
  out.Release();
  return tile->GetSurfaceLevel(level, static_cast<IDirect3DSurface8**>(out));
}

// Hands out the pixels of an image-surface copy of the level, not of the texture itself. Edits
// reach the texture only when Unlock copies them back, so each successful Lock needs its Unlock.
HRESULT CDirect3DTexture8::Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) {
  IDirect3DTexture8* tile = m_tiles[m_currentTile];
  IDirect3DDevice8* device = GetDevice();
  // One lock at a time: a second would lose the copy of the first.
  if (!tile || !device || m_lockLevel) return D3DERR_INVALIDCALL;
  // A failed lock keeps neither surface.
  auto fail = [this](HRESULT hr) {
    if (m_lockCopy) std::exchange(m_lockCopy, nullptr)->Release();
    if (m_lockLevel) std::exchange(m_lockLevel, nullptr)->Release();
    return hr;
  };
  HRESULT hr = tile->GetSurfaceLevel(level, &m_lockLevel);
  if (FAILED(hr)) return fail(hr);
  if (FAILED(hr = m_lockLevel->GetDesc(&desc))) return fail(hr);
  if (FAILED(hr = device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &m_lockCopy))) return fail(hr);
  if (FAILED(hr = device->CopyRects(m_lockLevel, nullptr, 0, m_lockCopy, nullptr))) return fail(hr);
  if (FAILED(hr = m_lockCopy->LockRect(&locked, nullptr, 0))) return fail(hr);
  return hr;
}

HRESULT CDirect3DTexture8::Unlock() {
  if (!m_lockLevel) return D3DERR_INVALIDCALL;
  if (!m_lockCopy) {
    std::exchange(m_lockLevel, nullptr)->Release();
    return D3DERR_INVALIDCALL;
  }
  HRESULT hr = m_lockCopy->UnlockRect();
  if (FAILED(hr)) return hr;
  IDirect3DDevice8* device = GetDevice();
  if (!device) return D3DERR_INVALIDCALL;
  if (FAILED(hr = device->CopyRects(m_lockCopy, nullptr, 0, m_lockLevel, nullptr))) return hr;
  std::exchange(m_lockCopy, nullptr)->Release();
  std::exchange(m_lockLevel, nullptr)->Release();
  return hr;
}

HRESULT CDirect3DTexture8::GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) {
  return m_tiles[0] ? m_tiles[0]->GetLevelDesc(level, &desc) : D3DERR_INVALIDCALL;
}

DWORD CDirect3DTexture8::GetLevelCount() { return m_tiles[0] ? m_tiles[0]->GetLevelCount() : 0; }

void CDirect3DTexture8::SetTileIndex(unsigned char index) {
  // With four tiles, index 9 selects tile 3. This counts on at least one slot being present, since
  // the size minus one would wrap on an empty vector.
  m_currentTile = index < m_tiles.size() ? index : static_cast<unsigned char>(m_tiles.size() - 1);
}

HRESULT CDirect3DTexture8::SplitTargaIntoTiles(const CString&, unsigned long, unsigned long) { return 0; }

// Draws with the texture once right after a load, so that Direct3D moves a managed texture to
// video memory now and not during the first visible frame that uses it.
void WarmUpTexture(CDirect3DTexture8* texture) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
  };
  // The positions are already in screen space (rhw is 1) and lie left of and above the origin, so
  // the quad is clipped and nothing appears.
  static const Vertex quad[4] = {{-10, -9, 0, 1, 0, 0, 0, 0},
                                 {-10, -9, 0, 1, 0, 0, 0, 1},
                                 {-11, -8, 0, 1, 0, 0, 1, 1},
                                 {-11, -9, 0, 1, 0, 0, 1, 0}};
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer || !texture || FAILED(renderer->BeginScene())) return;
  IDirect3DDevice8* device = GetDisplayLink().currentDevice ? GetDisplayLink().currentDevice() : nullptr;
  if (!device)
    if (auto* device8 = dynamic_cast<CDirect3DDevice8*>(renderer)) device = *device8;
  if (device) device->SetTexture(0, static_cast<IDirect3DTexture8*>(*texture));
  renderer->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x1C4, const_cast<Vertex*>(quad), 2, sizeof(Vertex));
  renderer->EndScene();
}
