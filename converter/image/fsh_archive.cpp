/*
 * Reads an FSH archive from memory into a list of entries and turns its paletted images into BMP
 * files. Parse checks the directory first, then cuts out the data of each record, with DataSize
 * telling whether the code fixes a length. ExtractFshTextures takes the parsed entries, settles
 * how many leading ones are images, looks their index bytes up in the colours of the last entry
 * and writes the files. It also sets the row count and row names in the global texture table, so
 * its effects outlast the call.
 */
#include "converter/image/fsh_archive.h"

#include <algorithm>
#include <cstring>

#include "converter/state/conversion_tables.h"
#include "converter/image/rgb_image.h"
#include "outside/utils/debug_log.h"
#include "platform/files.h"

namespace holtmere {

namespace {

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot shift
// into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

void Debug(const std::string& text) {
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File, text.c_str());
}

// The length test must come first, since a record without a count may hold one byte or none.
bool PackedHeaderPair(const std::vector<uint8_t>& data) {
  if (data.size() < 2 || data[1] != 0xFB) return false;
  return data[0] == 0x10 || data[0] == 0x18 || data[0] == 0x1A || data[0] == 0x20;
}

// A name that can only ever be one file inside the work folder.
bool PlainName(const char* name) {
  if (!name[0]) return false;
  for (const char* p = name; *p; ++p) {
    // Taken as unsigned, because bytes from 0x80 up would be negative in a signed char and fail
    // the test against 0x20.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c < 0x20) return false;
  }
  return std::strstr(name, "..") == nullptr;
}

}  // namespace

int64_t FshArchive::DataSize(int code, int w, int h) {
  const int64_t pixels = int64_t(w) * h;
  switch (code) {
    case 0x64: case 0x7B:
      return pixels;
    case 0x29: case 0x2D: case 0x6D: case 0x78: case 0x7E:
      return 2 * pixels;
    case 0x24: case 0x2C: case 0x2E: case 0x7F:
      return 3 * pixels;
    case 0x2A: case 0x7D:
      return 4 * pixels;
    case 0x79: case 0x7A:
      return pixels / 2;
    case 0x22: case 0x60: case 0x61: case 0x62:
      return -1;
    default:
      return (code & 0x80) ? -1 : -2;
  }
}

bool FshArchive::Parse(const uint8_t* file, size_t size, std::string* error) {
  entries.clear();
  if (!file || size < 16) return Fail(error, "FSH archive shorter than its header");
  const uint32_t count = Le32(file + 8);
  // Dividing the bytes that remain, instead of multiplying the count, cannot overflow: a 40-byte
  // file has room for (40 - 16) / 8 = 3 entries.
  if (count > (size - 16) / 8) return Fail(error, "FSH directory runs past the end of the file");

  std::vector<Entry> parsed(count);
  std::vector<uint32_t> offsets;
  offsets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = file + 16 + size_t(i) * 8;
    std::memcpy(parsed[i].name, e, 4);
    parsed[i].name[4] = '\0';
    parsed[i].offset = Le32(e + 4);
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (parsed[i].offset > size || size - parsed[i].offset < 16) {
      return Fail(error, "FSH record " + std::to_string(i) + " lies outside the file");
    }
    offsets.push_back(parsed[i].offset);
  }
  std::sort(offsets.begin(), offsets.end());

  for (uint32_t i = 0; i < count; ++i) {
    Entry& entry = parsed[i];
    std::memcpy(entry.header, file + entry.offset, 16);
    const size_t dataStart = size_t(entry.offset) + 16;
    // A 1 x 1 probe judges the code before the size is used. Only the sign matters: 0x79 gives 1 /
    // 2 = 0 here and still counts as a code with a length.
    const int64_t kind = DataSize(entry.code(), 1, 1);
    if (kind == -2) return Fail(error, "FSH record " + std::to_string(i) + " has an unknown code");
    size_t length;
    if (kind >= 0) {
      if (entry.width() < 0 || entry.height() < 0) {
        return Fail(error, "FSH record " + std::to_string(i) + " has a negative size");
      }
      const int64_t counted = DataSize(entry.code(), entry.width(), entry.height());
      if (uint64_t(counted) > size - dataStart) {
        return Fail(error, "FSH record " + std::to_string(i) + " runs past the end of the file");
      }
      length = size_t(counted);
    } else {
      // No count: the data run up to the next record or the end of the file.
      auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.offset);
      // The directory need not be in file order, hence the sorted offsets. If the next record
      // starts inside this header, the maximum makes the length 0: with offsets 100 and 108 the
      // data start and end at 116.
      const size_t end = next == offsets.end() ? size : std::max(size_t(*next), dataStart);
      length = end - dataStart;
    }
    entry.data.assign(file + dataStart, file + dataStart + length);
    if ((entry.code() & 0x80) && DataSize(entry.code(), 0, 0) == -1 && !PackedHeaderPair(entry.data)) {
      return Fail(error, "FSH record " + std::to_string(i) + " has an unknown code");
    }
  }
  // Members are filled only once every record has passed, so a failure above leaves the entries
  // empty.
  identifier = Le32(file);
  fileSize = Le32(file + 4);
  directoryId = Le32(file + 12);
  entries = std::move(parsed);
  return true;
}

int ExtractFshTextures(const uint8_t* fshFile, size_t size, const std::string& workFolder) {
  FshArchive archive;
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
  // Set before any image is written, so images passed over below still take up their row.
  g_textureTable.firstConvertedRow = n;

  const std::vector<uint8_t> empty;
  const std::vector<uint8_t>& palette = archive.entries.empty() ? empty : archive.entries.back().data;
  const size_t colours = palette.size() / 2;

  int written = 0;
  for (int i = 0; i < n; ++i) {
    const FshArchive::Entry& entry = archive.entries[i];
    if (!PlainName(entry.name)) {
      Debug("TEXTURES.FSH: image " + std::to_string(i) + " has a name that is not a plain file name");
      continue;
    }
    const int w = entry.width();
    const int h = entry.height();
    RgbImage image;
    if (w <= 0 || h <= 0 || entry.data.size() < size_t(w) * size_t(h) || !image.Create(w, h)) {
      Debug(std::string("TEXTURES.FSH: image ") + entry.name + " has no 8-bit data of its size");
      continue;
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t index = entry.data[size_t(y) * w + x];
        // An index beyond the palette gives colour 0, which is black, and avoids a read past its
        // end.
        const uint32_t c = index < colours ? uint32_t(palette[2 * index] | (palette[2 * index + 1] << 8)) : 0;
        uint8_t* p = image.Pixel(x, y);
        p[0] = uint8_t((c >> 11) << 3);
        // The shift leaves red bits above the low byte and the mask drops them: 0x07E0 gives 0x3F,
        // then 0xFC.
        p[1] = uint8_t(((c >> 5) << 2) & 0xFF);
        p[2] = uint8_t((c << 3) & 0xFF);
      }
    }
    const std::string name = std::string(entry.name) + "_texture.bmp";
    SetTextureName(i, name.c_str());
    const std::string path = platform::JoinPath(workFolder, name);
    if (image.WriteBmp24(path.c_str())) {
      ++written;
    } else {
      Debug("TEXTURES.FSH: cannot write " + path);
    }
  }
  return written;
}

}  // namespace holtmere
