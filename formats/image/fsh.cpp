/*
 * Reads FSH archives in two stages. The directory pass checks every offset and works out where
 * each record's data begin and end; the strict parser and the image decoder both build on those
 * bounds without checking them all again. The strict parser copies data as stored, still packed,
 * while the decoder first unpacks a record to exactly the bytes its image needs and then converts
 * them to B, G, R, A. An 8-bit image also looks through the other records for its palette, which
 * is why the decoder takes the whole record list.
 */
#include "formats/image/fsh.h"

#include <algorithm>
#include <cstring>

#include "formats/archive/codecs.h"
#include "formats/image/colour_bits.h"
#include "formats/image/dxt.h"

namespace formats {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool PackedHeaderPair(const std::vector<uint8_t>& data) {
  if (data.size() < 2 || data[1] != 0xFB) return false;
  return data[0] == 0x10 || data[0] == 0x18 || data[0] == 0x1A || data[0] == 0x20;
}

// Bytes of a record's data that a w x h image of `code` needs, -1 for codes
// not decoded.
int64_t DecodedBytes(int code, int w, int h) {
  const int64_t pixels = int64_t(w) * h;
  const int64_t blocks = int64_t((w + 3) / 4) * ((h + 3) / 4);
  // Codes are compared with bit 7 already removed. The codes listed here and the cases in
  // DecodeFshImage must stay in step: one missing here yields -1, so RecordData returns nothing
  // and the decoder never reaches its switch.
  switch (code) {
    case 0x7D: case 0x2A: return 4 * pixels;
    case 0x7F: case 0x24: return 3 * pixels;
    case 0x78: case 0x7E: case 0x6D: case 0x29: case 0x2D: return 2 * pixels;
    case 0x7B: return pixels;
    case 0x60: return 8 * blocks;
    case 0x61: return 16 * blocks;
    default: return -1;
  }
}

// The record's data, unpacked when its code has bit 7 set; empty when the
// data do not hold the image.
std::vector<uint8_t> RecordData(const uint8_t* file, const FshRecord& r, int* code) {
  *code = r.code() & 0x7F;
  const int64_t need = DecodedBytes(*code, r.width(), r.height());
  // With both sides positive, the needed size is at least 1, so an empty result can stand for
  // failure alone. The code is stored before this test and is set even then.
  if (need < 0 || r.width() <= 0 || r.height() <= 0) return {};
  const uint8_t* src = file + r.dataStart;
  const size_t size = r.dataEnd - r.dataStart;
  if (r.code() & 0x80) {
    const int unpacked = UnpackedSize(src, size);
    // The size claimed by the packed data is judged before memory is allocated for it. More bytes
    // than the image needs are accepted, and the surplus is cut off below.
    if (unpacked < need || !UnpackedSizePlausible(src, size)) return {};
    std::vector<uint8_t> out(static_cast<size_t>(unpacked));
    if (UnpackData(src, size, out.data(), out.size()) != unpacked) return {};
    out.resize(size_t(need));
    return out;
  }
  if (int64_t(size) < need) return {};
  return std::vector<uint8_t>(src, src + need);
}

bool DecodePalette(const uint8_t* file, const FshRecord& r, std::vector<uint8_t>* palette) {
  int code = 0;
  const std::vector<uint8_t> data = RecordData(file, r, &code);
  if (data.empty()) return false;
  const int n = r.width() * r.height();
  // The table has 256 entries whatever the record's width, so any index byte stays inside it.
  // Entries the record does not supply remain transparent black.
  palette->assign(256 * 4, 0);
  for (int i = 0; i < n && i < 256; ++i) {
    uint8_t* out = &(*palette)[size_t(i) * 4];
    switch (code) {
      case 0x2A: std::memcpy(out, &data[size_t(i) * 4], 4); break;
      case 0x24: std::memcpy(out, &data[size_t(i) * 3], 3); out[3] = 255; break;
      case 0x29: case 0x2D: StoreBgra(out, Rgb565ToArgb(data[size_t(i) * 2] | (data[size_t(i) * 2 + 1] << 8))); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

bool ParseFshDirectory(const uint8_t* file, size_t size, std::vector<FshRecord>* records, std::string* error) {
  records->clear();
  if (!file || size < 16) return Fail(error, "FSH archive shorter than its header");
  const uint32_t count = Le32(file + 8);
  // Dividing the space left, rather than multiplying the count, keeps a huge count from
  // overflowing. A 40-byte file has room for (40 - 16) / 8 = 3 entries.
  if (count > (size - 16) / 8) return Fail(error, "FSH directory runs past the end of the file");

  // Every offset is checked before anything is allocated, so a damaged
  // directory costs no memory.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = Le32(file + 16 + size_t(i) * 8 + 4);
    // The first test must come first: with an offset beyond the end, the subtraction would wrap to
    // a large number and pass.
    if (offset > size || size - offset < 16) {
      return Fail(error, "FSH record " + std::to_string(i) + " lies outside the file");
    }
  }
  std::vector<FshRecord> parsed(count);
  std::vector<uint32_t> offsets;
  offsets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = file + 16 + size_t(i) * 8;
    std::memcpy(parsed[i].name, e, 4);
    parsed[i].name[4] = '\0';
    parsed[i].offset = Le32(e + 4);
    offsets.push_back(parsed[i].offset);
  }
  // Directory order need not be file order, so the end of a record is looked up among sorted
  // offsets. The search takes the first strictly greater offset, which gives records sharing an
  // offset the same end.
  std::sort(offsets.begin(), offsets.end());
  for (FshRecord& record : parsed) {
    std::memcpy(record.header, file + record.offset, 16);
    record.dataStart = size_t(record.offset) + 16;
    // The data run up to the next record or the end of the file.
    auto next = std::upper_bound(offsets.begin(), offsets.end(), record.offset);
    // A record starting less than 16 bytes after this one would put the end before the start.
    // Offsets 100 and 110 give start 116 and end 116, hence no data, and dataEnd - dataStart
    // cannot wrap.
    record.dataEnd = next == offsets.end() ? size : std::max(size_t(*next), record.dataStart);
  }
  *records = std::move(parsed);
  return true;
}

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
    // Half a byte per pixel, rounded down: a 3 x 3 image counts 4 bytes.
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
  std::vector<FshRecord> records;
  if (!ParseFshDirectory(file, size, &records, error)) return false;

  std::vector<Entry> parsed(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const FshRecord& record = records[i];
    Entry& entry = parsed[i];
    static_cast<FshRecord&>(entry) = record;
    // A 1 x 1 size serves only to sort the code into counted, uncounted or refused; the real size
    // comes later, once its signs are checked.
    const int64_t kind = DataSize(entry.code(), 1, 1);
    if (kind == -2) return Fail(error, "FSH record " + std::to_string(i) + " has an unknown code");
    size_t length;
    if (kind >= 0) {
      // Negative sides must go before the count is taken: -1 x 1 at one byte per pixel would give
      // -1, the mark of an uncounted code, and two negative sides would multiply to a plausible
      // size.
      if (entry.width() < 0 || entry.height() < 0) {
        return Fail(error, "FSH record " + std::to_string(i) + " has a negative size");
      }
      const int64_t counted = DataSize(entry.code(), entry.width(), entry.height());
      // A counted record is bounded by the end of the file, not by the next record, so its data
      // may reach past dataEnd.
      if (uint64_t(counted) > size - record.dataStart) {
        return Fail(error, "FSH record " + std::to_string(i) + " runs past the end of the file");
      }
      length = size_t(counted);
    } else {
      length = record.dataEnd - record.dataStart;
    }
    entry.data.assign(file + record.dataStart, file + record.dataStart + length);
    // Bit 7 alone got the code this far, whatever its low bits, so the first two data bytes
    // decide.
    if ((entry.code() & 0x80) && DataSize(entry.code(), 0, 0) == -1 && !PackedHeaderPair(entry.data)) {
      return Fail(error, "FSH record " + std::to_string(i) + " has an unknown code");
    }
  }
  identifier = Le32(file);
  fileSize = Le32(file + 4);
  directoryId = Le32(file + 12);
  entries = std::move(parsed);
  return true;
}

bool DecodeFshImage(const uint8_t* file, size_t size, const std::vector<FshRecord>& records, size_t index,
                    FshImage* image) {
  if (!file || index >= records.size()) return false;
  const FshRecord& r = records[index];
  // The bounds were computed for the buffer given to ParseFshDirectory; this refuses them for a
  // shorter one.
  if (r.dataEnd > size) return false;
  const int w = r.width(), h = r.height();
  // The side limit alone would allow 2^28 pixels, so the product is limited too: 16384 x 1024 is
  // just accepted.
  if (w <= 0 || h <= 0 || w > kFshMaxSide || h > kFshMaxSide || int64_t(w) * h > kFshMaxPixels) return false;
  int code = 0;
  const std::vector<uint8_t> data = RecordData(file, r, &code);
  if (data.empty()) return false;
  image->width = w;
  image->height = h;
  image->bgra.assign(size_t(w) * h * 4, 0);
  uint8_t* out = image->bgra.data();
  const size_t pixels = size_t(w) * h;
  switch (code) {
    case 0x7D: case 0x2A:
      std::memcpy(out, data.data(), pixels * 4);
      return true;
    case 0x7F: case 0x24:
      for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(out + i * 4, &data[i * 3], 3);
        out[i * 4 + 3] = 255;
      }
      return true;
    case 0x78: case 0x29: case 0x2D:
      for (size_t i = 0; i < pixels; ++i) StoreBgra(out + i * 4, Rgb565ToArgb(data[i * 2] | (data[i * 2 + 1] << 8)));
      return true;
    case 0x7E:
      for (size_t i = 0; i < pixels; ++i)
        StoreBgra(out + i * 4, Argb1555ToArgb(data[i * 2] | (data[i * 2 + 1] << 8), true));
      return true;
    case 0x6D:
      for (size_t i = 0; i < pixels; ++i) {
        const uint32_t c = data[i * 2] | (data[i * 2 + 1] << 8);
        // The lowest nibble is blue and the highest alpha, matching the output byte order.
        // Multiplying by 17 repeats the nibble: 0xA becomes 170, or 0xAA.
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = uint8_t(((c >> (4 * k)) & 15) * 17);
      }
      return true;
    case 0x7B: {
      std::vector<uint8_t> palette;
      bool have = false;
      // The nearest later record of height 1 that decodes as a palette wins; those with other
      // codes are passed over.
      for (size_t j = index + 1; j < records.size() && !have; ++j) {
        if (records[j].height() == 1) have = DecodePalette(file, records[j], &palette);
      }
      if (!have && records.back().height() == 1) have = DecodePalette(file, records.back(), &palette);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t v = data[i];
        if (have) {
          std::memcpy(out + i * 4, &palette[size_t(v) * 4], 4);
        } else {
          out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
          out[i * 4 + 3] = 255;
        }
      }
      return true;
    }
    case 0x60: case 0x61: {
      const bool dxt3 = code == 0x61;
      const size_t blockBytes = dxt3 ? 16 : 8;
      // Rounded up as in DecodedBytes, so the last block read still lies within the data.
      const int bw = (w + 3) / 4;
      for (int by = 0; by < (h + 3) / 4; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
          uint32_t block[16];  // 0xAARRGGBB
          DecodeDxtBlock(dxt3 ? DxtFormat::Dxt3 : DxtFormat::Dxt1, &data[(size_t(by) * bw + bx) * blockBytes], block);
          for (int py = 0; py < 4; ++py) {
            for (int px = 0; px < 4; ++px) {
              const int x = bx * 4 + px, y = by * 4 + py;
              // Edge blocks are stored whole. At width 5 the second block supplies only column 4,
              // and its other three columns are dropped.
              if (x >= w || y >= h) continue;
              StoreBgra(out + (size_t(y) * w + x) * 4, block[py * 4 + px]);
            }
          }
        }
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace formats
