// The process-wide conversion tables of the course conversion program: the
// texture table that the texture archives fill, the object and terrain tables
// and the panorama table that the hole descriptions fill, and the fixed
// terrain physics texts that the library description copies per terrain
// type. All of it lives for the whole run and is used from the main thread
// only.
//
// Which step of the road (converter/driver/road.cpp) writes what:
//   step 5, before the score card: ClearTextureNames empties the texture
//     names, their used flags and the panorama names;
//   step 6, the archives: ExtractFshTextures (converter/image) names rows 0
//     to 63 and sets firstConvertedRow; ExtractVivArchive appends a row per
//     texture member and sets rowCount;
//   step 8, the textures: the restricted pass of ParseHoleScript
//     (converter/course_input) sets used flags, the object and terrain
//     tables and the panorama table; the unused converted rows are removed;
//     PrepareTextures (converter/imagelib) fills the size records;
//   steps 11-12, the holes: the full pass of ParseHoleScript per hole writes
//     the object and terrain tables and used flags again (the panorama is
//     taken once a run).
// The library description (steps 9-10) and the course file (steps 13-14)
// only read the tables.
#pragma once

#include <cstdint>

namespace holtmere {

// Width and height in pixels of a converted image.
struct SizeRecord {
  int width = 0;
  int height = 0;
};

// ---- Texture table -------------------------------------------------------

// Rows 0 to 63 are kept for the images of a course's TEXTURES.FSH archive
// (BMP files); rows from 64 on are appended by the archive extraction. Rows
// below firstConvertedRow name BMP images, the rows from it to rowCount - 1
// name textures converted through the image library.
struct TextureTable {
  static constexpr int kRows = 2048;
  static constexpr int kNameSize = 24;      // NUL included: at most 23 characters
  static constexpr int kReservedRows = 64;

  char names[kRows][kNameSize];
  uint8_t used[kRows];
  SizeRecord sizes[kRows];
  int rowCount = kReservedRows;
  int firstConvertedRow = 0;
};
extern TextureTable g_textureTable;

// Compares `name` case-insensitively with rows 0 to rowCount - 1 in order;
// at the first equal row it sets that row's used flag and returns the row;
// with no equal row it returns 0 (so a name found at row 0 cannot be told
// from a name not found).
int FindTextureName(const char* name);

// Names row `row` (0 <= row < kRows). A name of more than 23 characters does
// not fit: the row is left as it was and the result is false.
bool SetTextureName(int row, const char* name);

// Appends a row named `name` (used flag clear, size record zero) and returns
// its index; -1 when the table is full or the name does not fit.
int AppendTextureRow(const char* name);

// Removes row `row` (name, used flag and size record); the rows after it
// move down by one and the row count decreases.
void RemoveTextureRow(int row);

// The name of a row, "" for a row outside the table.
const char* TextureRowName(int row);
// The size record of a row, zero for a row outside the table.
SizeRecord TextureRowSize(int row);

// ---- Object and terrain tables ---------------------------------------------

// Indexed by object code 0 to 127: texture row (0 = none) and scale. Entries
// 1 to 16 hold the textures of the terrain types (a terrain group of type t
// takes entry t); codes 16 to 92 are the objects of ObjectKeywordTable.
struct ObjectEntry {
  int textureRow = 0;
  float scale = 0.0f;
};
constexpr int kObjectCodes = 128;
extern ObjectEntry g_objectTable[kObjectCodes];

// The texture row and the scale of an object code; 0 for a code outside the
// table.
int ObjectTextureRow(int code);
float ObjectScale(int code);

// Indexed by texture row 0 to 63: the terrain type (1 to 16) that named the
// texture first, 0 = none.
constexpr int kTerrainOwnerRows = 64;
extern int g_terrainOwner[kTerrainOwnerRows];

// The owner of a row; 0 for a row outside 0 to 63.
int TerrainOwner(int row);

// ---- Panorama table --------------------------------------------------------

// 32 names of 16 bytes (at most 31 are filled, the list ends at the first
// empty name), the size record of the panorama images, and whether a
// panorama line has been seen in this run (never cleared).
struct PanoramaTable {
  static constexpr int kNames = 32;
  static constexpr int kNameSize = 16;  // NUL included: at most 15 characters

  char names[kNames][kNameSize];
  SizeRecord size;
  bool seen = false;
};
extern PanoramaTable g_panorama;

// Number of panorama names before the first empty one.
int PanoramaCount();

// ---- Object keywords -------------------------------------------------------

struct ObjectKeyword {
  const char* keyword;
  int code;
};
constexpr int kObjectKeywordCount = 65;
// GALLERY_0..15 = 16..31, TREE_0..35 = 32..67, PIN_FLAG1..3 = 80..82,
// PIN_FLAG4 = 91, TEE_START_1..4 = 87..90, TEE_AIM_1..4 = 83..86,
// PIN_HOLE = 92.
extern const ObjectKeyword ObjectKeywordTable[kObjectKeywordCount];

// The code of the first keyword equal to `word` (case-sensitive); otherwise
// the decimal number `word` starts with; otherwise 0.
int LookupObjectKeyword(const char* word);

// ---- Terrain physics -------------------------------------------------------

// Fixed text blocks indexed by terrain type 0 to 15, every line ended by
// CR LF (type 0 is empty).
constexpr int kTerrainPhysicsTypes = 16;
extern const char* const TerrainPhysicsText[kTerrainPhysicsTypes];

// The block for the terrain type that owns a texture: 0 counts as 6, values
// above 15 (and below 0) as 1.
const char* TerrainPhysicsBlock(int terrainType);

// ---- Life cycle ------------------------------------------------------------

// Clears every texture name and used flag and every panorama name, as the
// conversion does before it reads the score card. The row count, the first
// converted row, the size records and the other tables keep their values.
void ClearTextureNames();

// Puts every table back into its state at program start: row count 64,
// first converted row 0, everything else zero and the panorama not seen.
void ResetConversionTables();

}  // namespace holtmere
