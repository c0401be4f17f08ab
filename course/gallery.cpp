/*
 * Builds gallery blocks from a hole's ini file and checks stored ones. A block is one allocation:
 * a 4-byte count followed by packed 116-byte sections, of which the class declares the first and
 * reaches the others by indexing past it. FromFile sizes the block from the section count and then
 * fills it in place; Fits tests raw bytes against the same layout.
 */
#include "course/gallery.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "outside/utils/misc.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace Verdanth {

namespace {

// The ini value of a key: its text, empty when missing.
std::string Value(const platform::IniSection* section, const char* key) {
  if (section == nullptr) return {};
  const std::string* v = section->Get(key);
  return v == nullptr ? std::string() : v->substr(0, 4095);
}

float ReadFloat(const platform::IniSection* section, const char* key, float fallback) {
  const std::string text = Value(section, key);
  float value = fallback;
  // A text that starts with a number reads as that number, so "12abc" gives 12; one that does not
  // gives the fallback.
  if (!text.empty() && std::sscanf(text.c_str(), "%f", &value) != 1) value = fallback;
  return value;
}

int ReadInt(const platform::IniSection* section, const char* key) {
  const std::string text = Value(section, key);
  int value = 0;
  if (text.empty() || std::sscanf(text.c_str(), "%d", &value) != 1) return 0;
  return value;
}

}  // namespace

GallerySection::GallerySection() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

GalleryInfo::GalleryInfo() : m_count(1) {}

GalleryInfo& GalleryInfo::operator=(const GalleryInfo& other) {
  m_count = other.m_count;
  m_first = other.m_first;
  return *this;
}

GalleryInfo* GalleryInfo::NewGalleryInfo(int n) {
  if (n < 0) n = 0;
  // Room for at least the first section, which the record itself holds.
  const size_t size = static_cast<size_t>(Size(n < 1 ? 1 : n));
  // Three sections take 4 + 3 x 116 = 352 bytes; none still take 120, the size of the class
  // constructed in the block.
  void* block = ::operator new(size);
  std::memset(block, 0, size);
  GalleryInfo* info = new (block) GalleryInfo;
  // The constructor clears the first section and sets the count to 1, so Init must come after it.
  // Further sections are zero from the memset.
  info->Init(n);
  return info;
}

bool GalleryInfo::Fits(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < 4) return false;
  int32_t n;
  std::memcpy(&n, bytes, 4);
  // Two sections need 4 + 2 x 116 = 236 bytes. The sum is made in 64 bits, so a huge count cannot
  // wrap round and pass.
  if (n < 0 || uint64_t(Size(0)) + 116ull * uint64_t(n) > size) return false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t rows;
    // Copied rather than read through a pointer, as the bytes need not be aligned. For section 1
    // the field is at 4 + 116 + 28 = 148.
    std::memcpy(&rows, bytes + 4 + 116 * size_t(i) + offsetof(GallerySection, numRows), 4);
    if (rows < 0 || rows > GallerySection::kMaxRows) return false;
  }
  return true;
}

GalleryInfo* GalleryInfo::FromFile(int hole, std::string folder, float offsetX, float offsetZ) {
  // Decimal points in the file are points whatever the user's locale.
  ForceLocale classic;
  char name[32];
  std::snprintf(name, sizeof name, "g%02i.ini", hole);
  const auto path = platform::ResolveCaseInsensitive(platform::JoinPath(folder, name));
  std::error_code error;
  if (!path || !std::filesystem::is_regular_file(*path, error)) return nullptr;
  const auto text = platform::ReadTextFile(*path);
  const platform::IniText ini = platform::ParseIni(text ? *text : std::string());
  int n = ReadInt(ini.Find("GalleryInfo"), "NumSections");
  if (n < 0) n = 0;
  GalleryInfo* info = NewGalleryInfo(n);
  for (int i = 0; i < n; ++i) {
    char sectionName[32];
    std::snprintf(sectionName, sizeof sectionName, "Section%03i", i);
    const platform::IniSection* s = ini.Find(sectionName);
    GallerySection& g = info->GetSection(i);
    // A start of 10 with an offset of 5 is stored as 10 x 12 + 5 = 125. A missing key counts as 0
    // and so lands on the offset.
    g.startPtX = ReadFloat(s, "StartPtX", 0.0f) * 12 + offsetX;
    g.startPtZ = ReadFloat(s, "StartPtZ", 0.0f) * 12 + offsetZ;
    g.endPtX = ReadFloat(s, "EndPtX", 0.0f) * 12 + offsetX;
    g.endPtZ = ReadFloat(s, "EndPtZ", 0.0f) * 12 + offsetZ;
    g.lookDirection = ReadFloat(s, "LookDirection", 0.0f);
    g.startPtWeight = ReadFloat(s, "StartPtWeight", 1.0f);
    g.endPtWeight = ReadFloat(s, "EndPtWeight", 1.0f);
    // A section holds eight rows; more are not read.
    g.numRows = ReadInt(s, "NumRows");
    if (g.numRows < 0) g.numRows = 0;
    // The clamp keeps the loop inside rows and the block acceptable to Fits. Rows from numRows on
    // stay zero and do not get the defaults below.
    if (g.numRows > GallerySection::kMaxRows) g.numRows = GallerySection::kMaxRows;
    for (int r = 0; r < g.numRows; ++r) {
      char key[32];
      std::snprintf(key, sizeof key, "Row%02iDensity", r);
      g.rows[r].density = ReadFloat(s, key, 0.5f);
      std::snprintf(key, sizeof key, "Row%02iSpacing", r);
      g.rows[r].spacing = ReadFloat(s, key, 23.0f);
    }
    g.numBenches = ReadInt(s, "NumBenches");
    g.frontElevation = ReadFloat(s, "FrontElevation", 0.0f);
    g.rearElevation = ReadFloat(s, "RearElevation", 0.0f);
    g.benchWidth = ReadFloat(s, "BenchWidth", 16.0f);
    g.benchSpacing = ReadFloat(s, "BenchSpacing", 24.0f);
  }
  return info;
}

}  // namespace Verdanth
