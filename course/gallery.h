// Spectator galleries of a hole: a block of straight gallery sections, each
// with up to eight rows of standing spectators and with benches. The block
// comes from a course file's gallery table (stored byte for byte) or from a
// hole's gallery ini file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course/verdanth_api.h"
#include <string>

namespace Verdanth {

#pragma pack(push, 1)
struct VERDANTH_API GalleryRow {
  float density;
  float spacing;
  GalleryRow& operator=(const GalleryRow& other) = default;
};
static_assert(sizeof(GalleryRow) == 8);

struct VERDANTH_API GallerySection {
  static constexpr int kMaxRows = 8;

  // 116 zero bytes.
  GallerySection();
  GallerySection& operator=(const GallerySection& other) = default;
  GalleryRow& GetRow(int r) { return rows[r]; }

  float startPtX, startPtZ, endPtX, endPtZ;  // inches, offsets added
  float lookDirection;
  float startPtWeight, endPtWeight;
  int32_t numRows;
  int32_t numBenches;
  float frontElevation, rearElevation;
  float benchWidth, benchSpacing;
  GalleryRow rows[kMaxRows];
};
static_assert(sizeof(GallerySection) == 116);
static_assert(offsetof(GallerySection, numRows) == 28);
static_assert(offsetof(GallerySection, benchSpacing) == 48);
static_assert(offsetof(GallerySection, rows) == 52);

class VERDANTH_API GalleryInfo {
 public:
  int GetNumSections() const { return m_count; }
  int Size() const { return Size(m_count); }
  static int Size(int n) { return 4 + 116 * n; }
  GallerySection& GetSection(int i) { return (&m_first)[i]; }
  GalleryRow& GetRow(int i, int r) { return GetSection(i).GetRow(r); }
  // Copies the count and the first section.
  GalleryInfo& operator=(const GalleryInfo& other);

  // A new block of n sections (not initialised) with count n; delete frees it.
  static GalleryInfo* NewGalleryInfo(int n);
  // Reads "<folder>/g<hole, two digits>.ini" under the C numeric locale;
  // null when the hole has no such file. Positions are read in feet and
  // stored in inches with the offsets added. The caller owns the block.
  static GalleryInfo* FromFile(int hole, std::string folder, float offsetX, float offsetZ);
  // Whether bytes[0, size) hold a whole block whose sections each have at
  // most eight rows.
  static bool Fits(const uint8_t* bytes, size_t size);

  static void operator delete(void* p) { ::operator delete(p); }

 protected:
  GalleryInfo();
  void Init(int n) { m_count = n; }

 private:
  int32_t m_count;
  GallerySection m_first;
};
static_assert(sizeof(GalleryInfo) == 120);
#pragma pack(pop)

}  // namespace Verdanth
