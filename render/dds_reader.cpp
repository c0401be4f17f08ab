// The DDS reader: one bounded cursor over the pixel bytes per read, so that
// a header that claims more than the image holds is refused, never read past.
#include "prismor/dds_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "formats/image/dds.h"
#include "platform/files.h"

using namespace gfx;

namespace {

// Keeps the read position and the bytes left in step: each advance is checked against m_left
// first, and a refused one changes nothing.
class Cursor {
 public:
  Cursor(const unsigned char* at, size_t size) : m_at(at), m_left(size) {}
  // Takes 64 bits so that a product of header fields is compared at full width before it is
  // narrowed.
  bool Skip(uint64_t n) {
    if (n > m_left) return false;
    m_at += n;
    m_left -= static_cast<size_t>(n);
    return true;
  }
  // The next n bytes, or null when fewer are left.
  const unsigned char* Take(uint64_t n) {
    const unsigned char* at = m_at;
    return Skip(n) ? at : nullptr;
  }

 private:
  const unsigned char* m_at;
  size_t m_left;
};

UINT UncompressedBytesPerPixel(D3DFORMAT format) {
  return formats::DdsBytesPerPixel(static_cast<formats::DdsFormat>(format));
}

// A format counts as compressed when it has a block size; a format with neither that nor a pixel
// size is refused by the callers.
bool IsCompressed(D3DFORMAT format) { return formats::DdsBlockBytes(static_cast<formats::DdsFormat>(format)) != 0; }

// Copies one locked level from the cursor.
HRESULT FillLevel(IDirect3DTexture8* texture, UINT level, Cursor& cursor) {
  ComPtr<IDirect3DSurface8> surface;
  HRESULT hr = texture->GetSurfaceLevel(level, surface.Put());
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked;
  if (FAILED(hr = texture->LockRect(level, &locked, nullptr, 0))) return hr;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  auto* bits = static_cast<unsigned char*>(locked.pBits);
  hr = D3D_OK;
  // Compressed levels are taken as one run of desc.Size bytes, with no handling of rows.
  if (IsCompressed(desc.Format)) {
    if (const unsigned char* from = cursor.Take(desc.Size))
      std::memcpy(bits, from, desc.Size);
    else
      hr = platform::E_FAIL;
  } else if (UINT bpp = UncompressedBytesPerPixel(desc.Format)) {
    const size_t rowBytes = static_cast<size_t>(desc.Width) * bpp;
    // When the locked rows fill the surface exactly, one copy does. Otherwise the two sides
    // advance by different steps: with 400-byte stored rows and a pitch of 416, row 2 is read from
    // offset 800 and written at 832.
    if (static_cast<uint64_t>(desc.Height) * static_cast<uint32_t>(locked.Pitch) == desc.Size) {
      if (const unsigned char* from = cursor.Take(desc.Size))
        std::memcpy(bits, from, desc.Size);
      else
        hr = platform::E_FAIL;
    } else {
      // The device's rows are wider than the stored ones.
      for (UINT row = 0; row < desc.Height && SUCCEEDED(hr); ++row) {
        if (const unsigned char* from = cursor.Take(rowBytes))
          std::memcpy(bits + static_cast<size_t>(row) * locked.Pitch, from, rowBytes);
        else
          hr = platform::E_FAIL;
      }
    }
  } else {
    hr = platform::E_FAIL;
  }
  // Each path after a successful lock comes through here, so a short image still leaves the level
  // unlocked.
  texture->UnlockRect(level);
  return hr;
}

}  // namespace

D3DFORMAT FormatFromDDSHeader(const DDSHeader* header) {
  return header ? static_cast<D3DFORMAT>(formats::DdsFormatOf(*header)) : D3DFMT_UNKNOWN;
}

// Steps over the largest skip levels, then fills the texture's levels in order from one cursor, so
// each level starts where the last ended. A failure part way leaves the earlier levels already
// written.
HRESULT FillTextureFromDDS(IDirect3DTexture8* texture, const DDSHeader* header, UINT levels, D3DFORMAT format,
                           UINT skip, const unsigned char* pixels, size_t size) {
  if (!texture || !header) return platform::E_FAIL;
  // Zero marks a compressed format and makes the skipping loop below count by linearSize instead
  // of by rows.
  uint64_t rowBytes;
  if (UINT bpp = UncompressedBytesPerPixel(format))
    rowBytes = static_cast<uint64_t>(header->width) * bpp;
  else if (IsCompressed(format))
    rowBytes = 0;
  else
    return platform::E_FAIL;

  Cursor cursor(pixels, size);
  const UINT mipMaps = std::max(1u, header->mipMapCount);
  // At least one stored level must remain, so the skip is limited here as well for callers that
  // come in directly.
  const UINT leftOut = std::min(skip, mipMaps - 1);
  uint64_t height = header->height, linearSize = header->pitchOrLinearSize;
  // A 64 x 64 image at 4 bytes per pixel with skip 2 passes 256 * 64 = 16384 bytes, then 128 * 32
  // = 4096, and the cursor stands at the 16 x 16 level.
  for (UINT i = 0; i < leftOut; ++i) {
    if (rowBytes) {
      if (!cursor.Skip(rowBytes * height)) return platform::E_FAIL;
      height /= 2;
      rowBytes /= 2;
    } else {
      if (!cursor.Skip(linearSize)) return platform::E_FAIL;
      linearSize /= 4;
    }
  }
  for (UINT level = 0; level < levels; ++level) {
    HRESULT hr = FillLevel(texture, level, cursor);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// Sets *out to null first and fills it only after every level has loaded, so a failure never hands
// back a half-filled texture. On success the caller owns the reference.
HRESULT CreateTextureFromDDSMemory(IDirect3DDevice8* device, IDirect3DTexture8** out, const unsigned char* image,
                                   size_t size, UINT skip) {
  if (!out) return platform::E_FAIL;
  *out = nullptr;
  formats::DdsHeader header;
  if (!device || !formats::ReadDdsHeader(image, size, &header)) return platform::E_FAIL;
  // Only levels that the image holds beyond its first can be left out.
  skip = std::min(skip, std::max(1u, header.mipMapCount) - 1);
  // A skip beyond 31 would shift the size away entirely.
  if (skip >= 32) return platform::E_FAIL;
  const UINT width = header.width >> skip, height = header.height >> skip;
  const UINT mipMaps = std::max(1u, header.mipMapCount);
  // With 7 stored levels and skip 2, a 64 x 64 image becomes a 16 x 16 texture of 5 levels. A
  // header that states 0 levels counts as 1.
  const UINT levels = mipMaps > skip ? mipMaps - skip : 1;
  const D3DFORMAT format = FormatFromDDSHeader(&header);
  ComPtr<IDirect3DTexture8> texture;
  HRESULT hr = device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, texture.Put());
  if (FAILED(hr)) return hr;
  hr = FillTextureFromDDS(texture.Get(), &header, levels, format, skip, image + formats::kDdsPixelsOffset,
                          size - formats::kDdsPixelsOffset);
  if (FAILED(hr)) return hr;
  *out = texture.Detach();
  return D3D_OK;
}

// Clears *out before touching the disk, so an unreadable file also leaves null. A path that cannot
// be resolved without regard to case is tried as given.
HRESULT CreateTextureFromDDSFile(IDirect3DDevice8* device, IDirect3DTexture8** out, const CString& path, UINT skip) {
  if (out) *out = nullptr;
  const std::filesystem::path file = platform::ResolveCaseInsensitive(path).value_or(path);
  auto bytes = platform::ReadBinaryFile(file);
  if (!bytes) return platform::E_FAIL;
  return CreateTextureFromDDSMemory(device, out, bytes->data(), bytes->size(), skip);
}
