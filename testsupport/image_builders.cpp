/*
 * Assembles TGA, BMP and FSH files byte by byte in memory and has python3-pil decode image files
 * for comparison. The builders append to a growing buffer through Put16 and Put32, so the order of
 * the calls is the file layout. Sizes and offsets come from the parts themselves, and the FSH
 * total is patched in last. OracleRgba and Hex spell a pixel the same way, so a test can compare
 * plain strings.
 */
#include "testsupport/image_builders.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport::images {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Tga(const TgaHeader& h, const Bytes& colourMap, const Bytes& pixelData) {
  Bytes b;
  b.push_back(uint8_t(h.id.size()));
  // An explicit map type is written even when it contradicts the map given, so headers that
  // disagree with their data can be built.
  b.push_back(uint8_t(h.mapType >= 0 ? h.mapType : colourMap.empty() ? 0 : 1));
  b.push_back(uint8_t(h.type));
  Put16(b, uint32_t(h.mapFirst));
  const int entryBytes = (h.mapEntryBits + 7) / 8;  // 15-bit entries take two bytes
  // The entryBytes test avoids a division by zero when no entry size is set. With 15-bit entries
  // and a 32-byte map, 32 / 2 gives a length of 16.
  Put16(b, uint32_t(h.mapLength >= 0 ? h.mapLength : entryBytes ? int(colourMap.size()) / entryBytes : 0));
  b.push_back(uint8_t(h.mapEntryBits));
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, uint32_t(h.width));
  Put16(b, uint32_t(h.height));
  b.push_back(uint8_t(h.pixelBits));
  b.push_back(uint8_t(h.descriptor));
  b.insert(b.end(), h.id.begin(), h.id.end());
  b.insert(b.end(), colourMap.begin(), colourMap.end());
  b.insert(b.end(), pixelData.begin(), pixelData.end());
  return b;
}

Bytes Tga(int type, int w, int h, int pixelBits, const Bytes& pixelData, const Bytes& colourMap, int mapEntryBits,
          const std::string& id, int descriptor) {
  TgaHeader header;
  header.type = type;
  header.width = w;
  header.height = h;
  header.pixelBits = pixelBits;
  header.descriptor = descriptor;
  header.mapEntryBits = mapEntryBits;
  header.id = id;
  return Tga(header, colourMap, pixelData);
}

Bytes Bmp(int w, int h, int bpp, bool topDown, const std::vector<uint32_t>& palette, const std::vector<Bytes>& rows,
          uint32_t compression, const std::vector<uint32_t>& masks) {
  Bytes info;
  Put32(info, 40);
  Put32(info, uint32_t(w));
  // A negative height marks rows stored from the top; the cast keeps its two's complement bits, so
  // -2 is written as 0xFFFFFFFE.
  Put32(info, uint32_t(topDown ? -h : h));
  Put16(info, 1);
  Put16(info, uint32_t(bpp));
  Put32(info, compression);
  Put32(info, 0);
  Put32(info, 2835);
  Put32(info, 2835);
  Put32(info, uint32_t(palette.size()));
  Put32(info, 0);
  for (uint32_t m : masks) Put32(info, m);
  for (uint32_t p : palette) Put32(info, p & 0xFFFFFF);  // B, G, R, 0
  Bytes pixels;
  if (compression == 1) {
    pixels = rows[0];
  } else {
    for (int y = 0; y < h; ++y) {
      // Works on a copy because padding changes it. For h = 2 stored bottom-up, y = 0 takes
      // rows[1]; a 9-byte row grows to 12.
      Bytes padded = rows[size_t(topDown ? y : h - 1 - y)];
      while (padded.size() % 4) padded.push_back(0);
      pixels.insert(pixels.end(), padded.begin(), padded.end());
    }
  }
  Bytes file = {'B', 'M'};
  Put32(file, uint32_t(14 + info.size() + pixels.size()));
  Put32(file, 0);
  // The pixel offset counts masks and palette too: two palette entries and no masks give 14 + 40 +
  // 8 = 62.
  Put32(file, uint32_t(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

Bytes Fsh(const std::vector<FshRecord>& records, const char* directoryId) {
  Bytes b = {'S', 'H', 'P', 'I'};
  Put32(b, 0);
  Put32(b, uint32_t(records.size()));
  b.insert(b.end(), directoryId, directoryId + 4);
  // Offsets count from the file start. With two records the first sits at 32, and 64 data bytes
  // put the second at 32 + 16 + 64 = 112.
  size_t offset = 16 + 8 * records.size();
  for (const FshRecord& r : records) {
    for (size_t i = 0; i < 4; ++i) b.push_back(i < r.name.size() ? uint8_t(r.name[i]) : 0);
    Put32(b, uint32_t(offset));
    offset += 16 + r.data.size();
  }
  for (const FshRecord& r : records) {
    b.push_back(uint8_t(r.code));
    b.insert(b.end(), {0, 0, 0});
    Put16(b, uint32_t(r.w));
    Put16(b, uint32_t(r.h));
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), r.data.begin(), r.data.end());
  }
  for (size_t i = 0; i < 4; ++i) b[4 + i] = uint8_t(b.size() >> (8 * i));
  return b;
}

bool HaveOracle() {
  // The static runs the probe once per process; later calls reuse its result.
  static const bool have = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  return have;
}

std::optional<std::string> OracleRgba(const std::filesystem::path& path) {
  if (!HaveOracle()) return std::nullopt;
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
      "print(im.size[0], im.size[1], ''.join('%02x%02x%02x%02x' % p for p in im.getdata()))\" '" +
      path.string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // The command joins stderr to stdout, so a file the decoder rejects yields its error text, not
  // nullopt.
  return out;
}

std::string Hex(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", r, g, b, a);
  return text;
}

}  // namespace testsupport::images
