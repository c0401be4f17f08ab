/*
 * Moves a glyph font between its file on disk and a FarrowbyFont record whose texture holds texels
 * of two bytes each. Reading loads the whole file into memory, has the format reader decode it,
 * then copies sizes and coordinates into the record and the texels, row by row, into a newly made
 * texture. Writing runs the other way and puts the encoded bytes in a temporary file that takes
 * the target's name only once it is complete. Both directions reach the texels through a scoped
 * lock on level 0.
 */
#include "render/glyph_font_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/font/glyph_font_file.h"
#include "platform/files.h"

using namespace gfx;

namespace {

// The largest file the reader accepts: the largest texture and its coordinates.
constexpr uint64_t kLargestFile = formats::kGlyphFontHeaderSize +
                                  uint64_t(formats::kGlyphFontMaxSide) * formats::kGlyphFontMaxSide * 2 +
                                  formats::kGlyphFontCoordinateBytes;

// The size is checked before the buffer is allocated, so an oversized file costs no memory. An
// empty file gives an empty buffer and true, leaving the verdict to the format reader.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && uint64_t(info.st_size) <= kLargestFile;
  if (ok) {
    bytes->resize(size_t(info.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      // A read of 0 means the file ended before the size fstat reported, which fails just as a
      // read error does.
      if (got <= 0) ok = false;
      done += got > 0 ? size_t(got) : 0;
    }
  }
  close(fd);
  return ok;
}

// The locked level 0 of a record's texture, unlocked at the end of the scope.
class LockedTexture {
 public:
  // With a null texture m_locked stays false, so Row gives null and the destructor unlocks
  // nothing.
  explicit LockedTexture(CachableTextureC* texture) : m_texture(texture ? texture->GetTexture() : nullptr) {
    m_locked = m_texture && m_texture->Lock(m_rect, m_desc, 0) == 0 && m_rect.pBits;
  }
  ~LockedTexture() {
    if (m_locked) m_texture->Unlock();
  }
  // Row y of the texels, or null when the lock failed or the texture is
  // smaller than width x height.
  uint8_t* Row(uint32_t y, uint32_t width, uint32_t height) const {
    // A larger texture passes, and the image then takes its top left corner. The pitch may exceed
    // the texel bytes: a row 256 texels wide needs 512, and any padding after them is skipped by
    // stepping in pitches.
    if (!m_locked || m_desc.Width < width || m_desc.Height < height || m_rect.Pitch < int(width * 2)) return nullptr;
    return static_cast<uint8_t*>(m_rect.pBits) + size_t(y) * size_t(m_rect.Pitch);
  }

 private:
  CDirect3DTexture* m_texture;
  D3DLOCKED_RECT m_rect{};
  D3DSURFACE_DESC m_desc{};
  bool m_locked = false;
};

}  // namespace

bool ReadGlyphFontRecord(FarrowbyFont* record, Render3D* device, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !device || !ReadWholeFile(path, &bytes)) return false;
  formats::GlyphFontImage image;
  std::string error;
  if (!formats::ReadGlyphFontFile(bytes.data(), bytes.size(), &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  // The record changes from here on, so a later failure leaves it with the new sizes and
  // coordinates.
  record->textureWidth = image.width;
  record->textureHeight = image.height;
  for (size_t k = 0; k < formats::kGlyphFontEntries; ++k) {
    const formats::GlyphCoordinates& c = image.coordinates[k];
    record->coordinates[k][0] = c.left;
    record->coordinates[k][1] = c.top;
    record->coordinates[k][2] = c.right;
    record->coordinates[k][3] = c.bottom;
  }
  if (device->D3DXCreateTextureManaged(image.width, image.height, record->texture, 1, 0, D3DFMT_A4R4G4B4) != 0)
    return false;
  LockedTexture locked(record->texture);
  const size_t rowBytes = size_t(image.width) * 2;
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = locked.Row(y, image.width, image.height);
    if (!row) return false;
    std::memcpy(row, image.texels.data() + y * rowBytes, rowBytes);
  }
  return true;
}

bool WriteGlyphFontRecord(const FarrowbyFont& record, const std::string& path) {
  if (path.empty()) return false;
  formats::GlyphFontImage image;
  image.width = record.textureWidth;
  image.height = record.textureHeight;
  image.texels.resize(size_t(image.width) * image.height * 2);
  {
    // The inner block ends the lock before the encoding and the file work begin.
    LockedTexture locked(record.texture);
    const size_t rowBytes = size_t(image.width) * 2;
    for (uint32_t y = 0; y < image.height; ++y) {
      const uint8_t* row = locked.Row(y, image.width, image.height);
      if (!row) return false;
      std::memcpy(image.texels.data() + y * rowBytes, row, rowBytes);
    }
  }
  for (size_t k = 0; k < formats::kGlyphFontEntries; ++k)
    image.coordinates[k] = {record.coordinates[k][0], record.coordinates[k][1], record.coordinates[k][2],
                            record.coordinates[k][3]};
  const std::vector<uint8_t> bytes = formats::WriteGlyphFontFile(image);
  if (bytes.empty()) return false;

  const std::filesystem::path target(path);
  // The temporary file is asked for in the target's own directory because rename cannot cross file
  // systems.
  const auto temp = platform::MakeTempFile(".qzf", target.parent_path());
  if (!temp) return false;
  const int fd = open(temp->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  // fchmod sets the exact mode, whatever mode the temporary file was made with and whatever the
  // umask.
  bool ok = fd >= 0 && fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) ok = false;
    done += put > 0 ? size_t(put) : 0;
  }
  // close can report a write error that was delayed, so its result counts before the rename
  // replaces the old file.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temp->c_str(), target.c_str()) == 0;
  if (!ok) std::remove(temp->c_str());
  return ok;
}
