// Writes a complete synthetic 18-hole course in the older hole-file format:
// the course description, the score card, texture archives (a
// TEXTURES.FSH of terrain images, object textures and panorama images as
// FSH files inside .viv archives), the packed hole descriptions and the
// hole archives with packed heights and cells of several terrain types.
// Everything is generated; the same options always give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport::oldcourse {

struct OldCourseOptions {
  std::string name = "Larkspur Downs";  // the description's 22nd line, before its '^'
  int width = 64;                       // cells per hole grid row
  int height = 128;                     // rows per hole grid
  int imageSize = 32;                   // side of the terrain and object images
  std::vector<int> missingHoles;        // hole numbers (1 to 18) written without a .hbf
  // Terrain texture lines with a name word before the type ("TEXTURE FAIRWAY
  // 1 FWY") instead of the type right after the key word ("TEXTURE 1 FWY").
  bool terrainLinesNameFirst = false;
  // An object texture ("oak", "pine" or "flag") whose FSH file holds bytes
  // that are no image.
  std::string brokenTexture;
};

// The texture names the course uses, for checks.
struct OldCourseContents {
  std::vector<std::string> terrainImages;   // TEXTURES.FSH entry names
  std::vector<std::string> objectTextures;  // used object texture base names, first-seen order
  std::string unusedTexture;                // in an archive, used by no hole
  std::string duplicateTexture;             // in two archives; the first extracted one wins
  std::vector<std::string> panoramas;       // pan01 ...
  int par[18];
  int handicap[18];
};

// Writes the course into dir (created when missing). False with the reason
// in *error when a file cannot be written.
bool MakeOldCourse(const std::filesystem::path& dir, const OldCourseOptions& options,
                   OldCourseContents* contents, std::string* error);

// ---- Pieces (also used by tests) -----------------------------------------

using Bytes = std::vector<uint8_t>;

// An 8-bit image with its RGB565 palette.
struct IndexedImage {
  std::string name;  // at most 4 characters (FSH entry name)
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;   // width * height palette indices
};

// An FSH archive: the images (record code 0x7B, 8 bits per pixel) and, last,
// the palette (code 0x2D, 256 x 1 RGB565) that they share.
Bytes BuildFsh(const std::vector<IndexedImage>& images, const std::vector<uint16_t>& palette);

// Course.dat with the name on line 22, followed by '^'.
std::string CourseDescription(const std::string& name);

}  // namespace testsupport::oldcourse
