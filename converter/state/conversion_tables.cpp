/*
 * Holds the shared texture, object, terrain and panorama tables, and answers two fixed lookups:
 * keyword to object code, and terrain type to physics text. Texture rows are named by
 * SetTextureName or AppendTextureRow, marked as used by FindTextureName and closed up by
 * RemoveTextureRow. The tables are extern globals that other code can write directly, so rowCount
 * is checked against kRows wherever it serves as a bound or an index. There is no locking.
 */
#include "converter/state/conversion_tables.h"

#include <cstdlib>
#include <cstring>

namespace holtmere {

// The member defaults apply here, so rowCount starts at 64 and the first appended row lands just
// after the reserved ones.
TextureTable g_textureTable{};
ObjectEntry g_objectTable[kObjectCodes]{};
int g_terrainOwner[kTerrainOwnerRows]{};
PanoramaTable g_panorama{};

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
  }
  // The loop stops at the shorter string's end, so this is true only when both ended together:
  // "Tree" against "TREE01" compares NUL with '0' and fails.
  return *a == *b;
}

}  // namespace

int FindTextureName(const char* name) {
  if (!name) return 0;
  const int count = g_textureTable.rowCount;
  // The count may have been set from outside, so kRows bounds the search as well.
  for (int row = 0; row < count && row < TextureTable::kRows; ++row) {
    if (EqualNoCase(name, g_textureTable.names[row])) {
      g_textureTable.used[row] = 1;
      return row;
    }
  }
  return 0;
}

bool SetTextureName(int row, const char* name) {
  if (row < 0 || row >= TextureTable::kRows || !name) return false;
  const size_t length = std::strlen(name);
  // 23 characters pass and copy 24 bytes with the NUL; 24 are refused before anything is written.
  // rowCount is not touched, so a name set at or past it stays invisible to FindTextureName.
  if (length >= size_t(TextureTable::kNameSize)) return false;
  std::memcpy(g_textureTable.names[row], name, length + 1);
  return true;
}

int AppendTextureRow(const char* name) {
  const int row = g_textureTable.rowCount;
  if (row < 0 || row >= TextureTable::kRows) return -1;
  if (!SetTextureName(row, name)) return -1;
  // The flag and size are reset because the row may hold old values: ClearTextureNames, for one,
  // keeps sizes. The count grows last, so a refused name leaves the table as it was.
  g_textureTable.used[row] = 0;
  g_textureTable.sizes[row] = SizeRecord{};
  g_textureTable.rowCount = row + 1;
  return row;
}

// With rows 64 to 66 in use (count 67), removing 65 gives a tail of 1: row 66 moves to 65 and its
// old place is zeroed. Later rows are thereby renumbered, but row numbers kept in g_objectTable,
// and firstConvertedRow, are not adjusted here.
void RemoveTextureRow(int row) {
  int count = g_textureTable.rowCount;
  if (count > TextureTable::kRows) count = TextureTable::kRows;
  if (row < 0 || row >= count) return;
  const size_t tail = size_t(count - row - 1);
  std::memmove(g_textureTable.names[row], g_textureTable.names[row + 1],
               tail * TextureTable::kNameSize);
  std::memmove(&g_textureTable.used[row], &g_textureTable.used[row + 1], tail);
  std::memmove(&g_textureTable.sizes[row], &g_textureTable.sizes[row + 1],
               tail * sizeof(SizeRecord));
  std::memset(g_textureTable.names[count - 1], 0, TextureTable::kNameSize);
  g_textureTable.used[count - 1] = 0;
  g_textureTable.sizes[count - 1] = SizeRecord{};
  g_textureTable.rowCount = g_textureTable.rowCount - 1;
}

const char* TextureRowName(int row) {
  if (row < 0 || row >= TextureTable::kRows) return "";
  // Points into the table itself, so the text changes when the row is renamed, removed or cleared;
  // copy it to keep it.
  return g_textureTable.names[row];
}

SizeRecord TextureRowSize(int row) {
  if (row < 0 || row >= TextureTable::kRows) return SizeRecord{};
  return g_textureTable.sizes[row];
}

int ObjectTextureRow(int code) {
  if (code < 0 || code >= kObjectCodes) return 0;
  return g_objectTable[code].textureRow;
}

float ObjectScale(int code) {
  if (code < 0 || code >= kObjectCodes) return 0.0f;
  // An entry that was never filled also gives 0, so the result does not tell it from a code
  // outside the table.
  return g_objectTable[code].scale;
}

int TerrainOwner(int row) {
  if (row < 0 || row >= kTerrainOwnerRows) return 0;
  return g_terrainOwner[row];
}

// Counted afresh on each call, as no count is stored. A name placed after an empty one is not
// counted.
int PanoramaCount() {
  int n = 0;
  while (n < PanoramaTable::kNames && g_panorama.names[n][0] != '\0') ++n;
  return n;
}

// Codes do not follow the order of the entries: PIN_FLAG4 is 91, after the tee codes. The entry
// count must match kObjectKeywordCount; with too few, the rest would have null keywords, which
// LookupObjectKeyword would pass to strcmp.
const ObjectKeyword ObjectKeywordTable[kObjectKeywordCount] = {
    {"GALLERY_0", 16},  {"GALLERY_1", 17},  {"GALLERY_2", 18},  {"GALLERY_3", 19},
    {"GALLERY_4", 20},  {"GALLERY_5", 21},  {"GALLERY_6", 22},  {"GALLERY_7", 23},
    {"GALLERY_8", 24},  {"GALLERY_9", 25},  {"GALLERY_10", 26}, {"GALLERY_11", 27},
    {"GALLERY_12", 28}, {"GALLERY_13", 29}, {"GALLERY_14", 30}, {"GALLERY_15", 31},
    {"TREE_0", 32},     {"TREE_1", 33},     {"TREE_2", 34},     {"TREE_3", 35},
    {"TREE_4", 36},     {"TREE_5", 37},     {"TREE_6", 38},     {"TREE_7", 39},
    {"TREE_8", 40},     {"TREE_9", 41},     {"TREE_10", 42},    {"TREE_11", 43},
    {"TREE_12", 44},    {"TREE_13", 45},    {"TREE_14", 46},    {"TREE_15", 47},
    {"TREE_16", 48},    {"TREE_17", 49},    {"TREE_18", 50},    {"TREE_19", 51},
    {"TREE_20", 52},    {"TREE_21", 53},    {"TREE_22", 54},    {"TREE_23", 55},
    {"TREE_24", 56},    {"TREE_25", 57},    {"TREE_26", 58},    {"TREE_27", 59},
    {"TREE_28", 60},    {"TREE_29", 61},    {"TREE_30", 62},    {"TREE_31", 63},
    {"TREE_32", 64},    {"TREE_33", 65},    {"TREE_34", 66},    {"TREE_35", 67},
    {"PIN_FLAG1", 80},  {"PIN_FLAG2", 81},  {"PIN_FLAG3", 82},  {"PIN_FLAG4", 91},
    {"TEE_START_1", 87}, {"TEE_START_2", 88}, {"TEE_START_3", 89}, {"TEE_START_4", 90},
    {"TEE_AIM_1", 83},  {"TEE_AIM_2", 84},  {"TEE_AIM_3", 85},  {"TEE_AIM_4", 86},
    {"PIN_HOLE", 92},
};

// Keywords are tried first and must match whole: "TREE_36" is no keyword and starts with no digit,
// so it gives 0, while "7abc" gives 7.
int LookupObjectKeyword(const char* word) {
  if (!word) return 0;
  for (const ObjectKeyword& entry : ObjectKeywordTable) {
    if (std::strcmp(entry.keyword, word) == 0) return entry.code;
  }
  // "%d": optional white space and sign, then decimal digits; the value is
  // taken modulo 2^32 as the C runtime's scanner did for long digit runs.
  const char* p = word;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  // Steps past either sign but records only the minus. A sign with no digit after it falls to the
  // next check and gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  uint32_t value = 0;
  // Unsigned arithmetic makes the wrap well defined: "4294967338" is 2^32 + 42 and yields 42.
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + uint32_t(*p - '0');
  // For "-3" this gives 4294967293, which becomes -3 as an int32_t.
  if (negative) value = 0u - value;
  return int(int32_t(value));
}

// One text line with its line end. Neighbouring literals join into a single string at compile
// time, and HL("") makes a blank line.
#define HL(text) text "\r\n"

// A block's position is its terrain type, so entries must not be reordered. Where NumLies is
// given, the numbered keys run from 0 to NumLies - 1: type 2 has NumLies=4 and coefs0 to coefs3.
// Key order and blank lines differ between blocks and are part of the text.
const char* const TerrainPhysicsText[kTerrainPhysicsTypes] = {
    // 0
    "",
    // 1
    HL("coefs0=0.95, 0.95, 0.09, 0.25, 0.7, 0.7, 0.375, 0.3, 60.0, 0.2")
    HL("lie0=0") HL("info0=513") HL("sound0=901") HL("Description=Fairway"),
    // 2
    HL("Description=Bunker Sand") HL("NumLies=4") HL("")
    HL("Lie Text0=Med Sand")
    HL("coefs0=0.5, 0.9, 0.008, 0.05, 0.6, 0.6, 0.375, 1.8, 5.0, 0.3")
    HL("info0=520") HL("sound0=904") HL("") HL("")
    HL("Lie Text1=Light Sand")
    HL("coefs1=0.6, 0.93, 0.008, 0.05, 0.6, 0.6, 0.375, 1.8, 5.0, 0.3")
    HL("info1=520") HL("sound1=904") HL("")
    HL("Lie Text2=Deep Sand")
    HL("coefs2=0.4, 0.6, 0.008, 0.05, 0.6, 0.6, 0.375, 1.8, 5.0, 0.3")
    HL("info2=520") HL("sound2=904") HL("")
    HL("Lie Text3=Buried Sand")
    HL("coefs3=0.3, 0.5, 0.008, 0.05, 0.6, 0.6, 0.375, 1.8, 5.0, 0.3")
    HL("info3=520") HL("") HL("sound3=904") HL(""),
    // 3
    HL("Description=Rough") HL("NumLies=3") HL("")
    HL("Lie Text0=Med rough")
    HL("coefs0=0.8, 0.7, 0.06, 0.15, 0.725, 0.725, 0.375, 0.9, 40.0, 0.3")
    HL("info0=514") HL("sound0=905") HL("")
    HL("Lie Text1=Light Rough")
    HL("coefs1=0.9, 0.7, 0.06, 0.15, 0.725, 0.725, 0.375, 0.9, 40.0, 0.3")
    HL("info1=514") HL("sound1=905") HL("")
    HL("Lie Text2=Deep Rough")
    HL("coefs2=0.7, 0.7, 0.06, 0.15, 0.725, 0.725, 0.375, 0.9, 40.0, 0.3")
    HL("info2=514") HL("sound2=905") HL(""),
    // 4
    HL("Description=Weed Rough") HL("NumLies=3") HL("")
    HL("Lie Text0=Med Weeds")
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("info0=2147484160") HL("sound0=905") HL("")
    HL("Lie Text1=Light Weeds")
    HL("coefs1=0.8, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("info1=2147484160") HL("sound1=905") HL("")
    HL("Lie Text2=Deep Weeds")
    HL("coefs2=0.6, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("info2=2147484160") HL("sound2=905"),
    // 5
    HL("coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.375, 10.0, 0.01, 0.2")
    HL("lie0=6") HL("info0=2144") HL("sound0=903") HL("Description=Lake Water")
    HL("tintcolor=3,54,76"),
    // 6
    HL("Lie Text0=Tee Box")
    HL("coefs0=1.0, 1.0, 0.07, 0.25, 0.675, 0.7, 0.375, 0.25, 36.0, 0.2")
    HL("lie0=11") HL("info0=4608") HL("sound0=900") HL("Description=Tee Box"),
    // 7
    HL("Lie Text0=Green")
    HL("coefs0=0.975, 0.975, 0.07, 0.25, 0.7, 0.7, 0.375, 0.2, 36.0, 0.2")
    HL("lie0=2") HL("info0=4") HL("sound0=902") HL("Description=Green"),
    // 8
    HL("coefs0=1.0, 1.0, 0.2, 0.75, 0.8, 0.8, 0.375, 0.15, 80.0, 0.2")
    HL("lie0=71") HL("info0=4608") HL("sound0=913"),
    // 9
    HL("Description=OB")
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("lie0=71") HL("info0=4608") HL("sound0=905"),
    // 10
    HL("coefs0=1.0, 1.0, 0.69, 0.8, 0.9, 0.9, 0.375, 0.07, 600.0, 0.0")
    HL("lie0=7") HL("info0=1056") HL("sound0=908"),
    // 11
    HL("Lie Text0=Fringe")
    HL("coefs0=0.95, 0.95, 0.07, 0.25, 0.675, 0.7, 0.375, 0.25, 48.0, 0.2")
    HL("lie0=1") HL("info0=528") HL("sound0=900") HL("Description=Fringe"),
    // 12
    HL("Description=OB")
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("info0=4608") HL("sound0=905"),
    // 13
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("lie0=71") HL("info0=4608") HL("sound0=905"),
    // 14
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("lie0=71") HL("info0=4608") HL("sound0=905"),
    // 15
    HL("coefs0=0.7, 0.6, 0.03, 0.1, 0.75, 0.75, 0.375, 2.5, 26.0, 0.4")
    HL("lie0=71") HL("info0=4608") HL("sound0=905")
    HL("coefs0=0.95, 0.95, 0.09, 0.25, 0.7, 0.7, 0.375, 0.3, 60.0, 0.2")
    HL("lie0=0") HL("info0=513") HL("sound0=901") HL("Description=Fairway"),
};

#undef HL

const char* TerrainPhysicsBlock(int terrainType) {
  // Replaced before the range check, so the empty block 0 is never returned. Type 16, which
  // g_terrainOwner may hold, falls to block 1.
  if (terrainType == 0) terrainType = 6;
  if (terrainType < 0 || terrainType >= kTerrainPhysicsTypes) terrainType = 1;
  return TerrainPhysicsText[terrainType];
}

void ClearTextureNames() {
  // Covers all rows, also those past rowCount. A zero first byte is what marks a name as empty, so
  // PanoramaCount drops to 0 as well.
  std::memset(g_textureTable.names, 0, sizeof(g_textureTable.names));
  std::memset(g_textureTable.used, 0, sizeof(g_textureTable.used));
  std::memset(g_panorama.names, 0, sizeof(g_panorama.names));
}

void ResetConversionTables() {
  // Assigning a fresh value brings back the member defaults; zeroing the bytes would leave
  // rowCount at 0 instead of 64.
  g_textureTable = TextureTable{};
  for (ObjectEntry& entry : g_objectTable) entry = ObjectEntry{};
  for (int& owner : g_terrainOwner) owner = 0;
  g_panorama = PanoramaTable{};
}

}  // namespace holtmere
