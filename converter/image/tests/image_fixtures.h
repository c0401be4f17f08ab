// Fixture builders for image tests: TGA files, FSH archives, and a real
// decoder (python3-pil) as the oracle for the files the conversion writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace holtmere::fixtures {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An 18-byte TGA header, the image id, the colour map and the pixel data as
// given (already run-length coded where the type says so).
inline Bytes Tga(int type, int w, int h, int pixelBits, const Bytes& pixelData, const Bytes& colourMap = {},
                 int mapEntryBits = 0, const std::string& id = "", int descriptor = 0) {
  Bytes b;
  b.push_back(uint8_t(id.size()));
  b.push_back(colourMap.empty() ? 0 : 1);
  b.push_back(uint8_t(type));
  Put16(b, 0);
  Put16(b, mapEntryBits ? uint32_t(colourMap.size() / (mapEntryBits / 8)) : 0);
  b.push_back(uint8_t(mapEntryBits));
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, uint32_t(w));
  Put16(b, uint32_t(h));
  b.push_back(uint8_t(pixelBits));
  b.push_back(uint8_t(descriptor));
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), colourMap.begin(), colourMap.end());
  b.insert(b.end(), pixelData.begin(), pixelData.end());
  return b;
}

struct FshRecord {
  std::string name;  // up to 4 characters
  int code;
  int w;
  int h;
  Bytes data;
};

// An FSH archive: header, directory, then the records one after another.
inline Bytes Fsh(const std::vector<FshRecord>& records) {
  Bytes b = {'S', 'H', 'P', 'I'};
  Put32(b, 0);
  Put32(b, uint32_t(records.size()));
  b.insert(b.end(), {'G', 'I', 'M', 'X'});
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

// What a real decoder sees: "<width> <height>" and then each pixel as
// RRGGBBAA in hex, rows from the top. Nothing when python3-pil is missing.
inline bool HaveOracle() {
  static const bool have = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  return have;
}

inline std::optional<std::string> OracleRgba(const std::filesystem::path& path) {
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
  return out;
}

inline std::string Hex(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", r, g, b, a);
  return text;
}

}  // namespace holtmere::fixtures
