/*
 * Writes the paletted images of a parsed texture archive as BMP files and records them in the
 * global texture table. The row count is fixed first, from the position of the first entry of
 * height 1; then each image gets its pixels from the palette, its row name and its file. An image
 * that fails a check is logged and skipped without moving the rows of the others.
 */
#include "converter/image/fsh_textures.h"

#include <cstring>

#include "converter/state/conversion_tables.h"
#include "converter/image/rgb_image.h"
#include "outside/utils/debug_log.h"
#include "platform/files.h"

namespace holtmere {

namespace {

void Debug(const std::string& text) {
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File, text.c_str());
}

// A name that can only ever be one file inside the work folder.
bool PlainName(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c < 0x20) return false;
  }
  // Two dots in a row are refused anywhere, so a name like a..b fails too.
  return std::strstr(name, "..") == nullptr;
}

}  // namespace

int ExtractFshTextures(const uint8_t* fshFile, size_t size, const std::string& workFolder) {
  formats::FshArchive archive;
  std::string error;
  if (!archive.Parse(fshFile, size, &error)) {
    Debug("TEXTURES.FSH: " + error);
    g_textureTable.firstConvertedRow = 0;
    return 0;
  }
  int n = int(archive.entries.size());
  for (int i = 0; i < int(archive.entries.size()); ++i) {
    if (archive.entries[i].height() == 1) {
      n = i;
      break;
    }
  }
  if (n > TextureTable::kReservedRows) {
    Debug("TEXTURES.FSH: " + std::to_string(n) + " images; only the first " +
          std::to_string(TextureTable::kReservedRows) + " are kept");
    n = TextureTable::kReservedRows;
  }
  g_textureTable.firstConvertedRow = n;

  const std::vector<uint8_t> empty;
  // Both choices are existing vectors, so the reference stays valid through the loop without a
  // copy.
  const std::vector<uint8_t>& palette = archive.entries.empty() ? empty : archive.entries.back().data;
  const size_t colours = palette.size() / 2;

  int written = 0;
  for (int i = 0; i < n; ++i) {
    const formats::FshArchive::Entry& entry = archive.entries[i];
    if (!PlainName(entry.name)) {
      Debug("TEXTURES.FSH: image " + std::to_string(i) + " has a name that is not a plain file name");
      continue;
    }
    const int w = entry.width();
    const int h = entry.height();
    RgbImage image;
    // The sign tests precede the casts, since a negative side would become a huge size_t. Create
    // comes last and refuses sizes beyond the image limits.
    if (w <= 0 || h <= 0 || entry.data.size() < size_t(w) * size_t(h) || !image.Create(w, h)) {
      Debug(std::string("TEXTURES.FSH: image ") + entry.name + " has no 8-bit data of its size");
      continue;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t index = entry.data[size_t(y) * w + x];
        const uint32_t c = index < colours ? uint32_t(palette[2 * index] | (palette[2 * index + 1] << 8)) : 0;
        uint8_t* p = image.Pixel(x, y);
        // Red lands in the first byte, green in the second and blue in the third; 0xFFFF becomes
        // F8 FC F8.
        p[0] = uint8_t((c >> 11) << 3);
        p[1] = uint8_t(((c >> 5) << 2) & 0xFF);
        p[2] = uint8_t((c << 3) & 0xFF);
      }
    }
    const std::string name = std::string(entry.name) + "_texture.bmp";
    SetTextureName(i, name.c_str());
    const std::string path = platform::JoinPath(workFolder, name);
    // Only files that were written in full are counted, though the row already has its name.
    if (image.WriteBmp24(path.c_str())) {
      ++written;
    } else {
      Debug("TEXTURES.FSH: cannot write " + path);
    }
  }
  return written;
}

}  // namespace holtmere
