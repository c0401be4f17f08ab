/*
 * Generates a whole 18-hole course on disk from a few options, with no input files. MakeOldCourse
 * draws indexed images on one shared palette, wraps them as FSH files, packs these into .viv
 * archives, then writes the course text, the score card and a script and grid for each hole. The
 * names it uses go into OldCourseContents so that tests can check what a reader found. Randomness
 * comes from Lcg with fixed seeds, which keeps the output repeatable; changing the order of its
 * draws changes the bytes.
 */
#include "testsupport/old_course_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "testsupport/archive_encoders.h"
#include "testsupport/file_io.h"
#include "testsupport/hole_archive_builder.h"
#include "testsupport/image_builders.h"

namespace testsupport::oldcourse {

namespace fs = std::filesystem;
using testsupport::encoders::BuildArchive;
using testsupport::encoders::Member;

namespace {

// Terrain types of the old format that the course paints.
constexpr uint8_t kFairway = 1, kBunker = 2, kRough = 3, kWeeds = 4, kWater = 5, kTee = 6, kGreen = 7;

// Palette ramps of 32 entries each; index 0 is black (transparent in the
// keyed textures).
enum Ramp { kGrass = 0, kSand = 1, kWaterRamp = 2, kLeaf = 3, kBark = 4, kSky = 5, kHill = 6, kFlag = 7 };

// Clamps each channel to 0..255 first, so no overflow can spill into a neighbouring field. For
// example (255, 128, 0) becomes 31 << 11 | 32 << 5 | 0 = 0xFC00.
uint16_t Rgb565(int r, int g, int b) {
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Blends each ramp linearly from its first colour to its second: entry 0 is the start, entry 31
// has t = 1 and hits the end colour exactly. The rows of spans must stay in the order of the Ramp
// values, because Shade computes an index as ramp * 32 + level.
std::vector<uint16_t> MakePalette() {
  struct Span {
    int r0, g0, b0, r1, g1, b1;
  };
  const Span spans[8] = {
      {20, 70, 15, 120, 200, 80},    // grass
      {150, 130, 80, 250, 235, 190}, // sand
      {10, 40, 90, 70, 140, 200},    // water
      {10, 45, 10, 60, 130, 50},     // leaves
      {60, 35, 15, 130, 90, 50},     // bark
      {110, 160, 230, 245, 250, 255},// sky
      {60, 80, 70, 150, 165, 150},   // distant hills
      {200, 20, 20, 255, 255, 255},  // flag
  };
  std::vector<uint16_t> palette(256);
  for (int ramp = 0; ramp < 8; ++ramp)
    for (int i = 0; i < 32; ++i) {
      const Span& s = spans[ramp];
      const double t = i / 31.0;
      palette[static_cast<size_t>(ramp * 32 + i)] =
          Rgb565(int(s.r0 + (s.r1 - s.r0) * t), int(s.g0 + (s.g1 - s.g0) * t), int(s.b0 + (s.b1 - s.b0) * t));
    }
  // Replaces the darkest grass colour, since the backgrounds of the tree and flag images are
  // filled with index 0.
  palette[0] = 0;  // black
  return palette;
}

// Levels start at 1, so no drawn pixel can land on the transparent index 0, even in the grass
// ramp. Shade(kSand, 40) is clamped to 32 + 31 = 63.
uint8_t Shade(Ramp ramp, int level) { return static_cast<uint8_t>(ramp * 32 + std::clamp(level, 1, 31)); }

// A small deterministic generator.
struct Lcg {
  // Arithmetic wraps modulo 2^32, which is well defined for unsigned values. The multiplication in
  // the constructor spreads neighbouring seeds such as 1 and 2 far apart.
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped.
    return state >> 8;
  }
  // Gives 0..n-1; for n of 0 or less it returns 0 and leaves the state as it was.
  int Below(int n) { return n > 0 ? static_cast<int>(Next() % static_cast<uint32_t>(n)) : 0; }
};

IndexedImage Noise(const std::string& name, int size, Ramp ramp, int base, int spread, int stripes, uint32_t seed) {
  IndexedImage image{name, size, size, std::vector<uint8_t>(size_t(size) * size_t(size))};
  Lcg rng(seed);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The level varies around base: with base 18 and spread 4 it runs from 16 to 20. One number
      // is drawn per pixel, row by row.
      int level = base + rng.Below(spread + 1) - spread / 2;
      // Brightens every second band of rows. With stripes = 4, rows 4 to 7 are lighter by 4 and
      // rows 0 to 3 are not; 0 turns banding off.
      if (stripes > 0 && (y / stripes) % 2 == 1) level += 4;
      image.pixels[size_t(y) * size_t(size) + size_t(x)] = Shade(ramp, level);
    }
  return image;
}

// A tree on black: a canopy (round or pointed) over a trunk.
IndexedImage Tree(const std::string& name, int width, int height, bool pointed, int tint) {
  IndexedImage image{name, width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
  // The canopy takes the upper three quarters: for a height of 48 it fills rows 0 to 35 and the
  // trunk starts at 36.
  const int trunkTop = height * 3 / 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t& p = image.pixels[size_t(y) * size_t(width) + size_t(x)];
      const double cx = (width - 1) / 2.0;
      if (y >= trunkTop) {
        // For a width of 32 the centre is 15.5 and the limit about 3.17, so the trunk covers
        // columns 13 to 18.
        if (std::abs(x - cx) <= width / 12.0 + 0.5) p = Shade(kBark, 12 + (x + y) % 5);
        continue;
      }
      bool inside;
      if (pointed) {
        // The half width grows with each row and reaches width / 2 in the last row above the
        // trunk, which makes a triangle.
        inside = std::abs(x - cx) <= (y + 1) * (width / 2.0) / trunkTop;
      } else {
        const double cy = trunkTop / 2.0, rx = width / 2.0, ry = trunkTop / 2.0;
        // Ellipse test: the canopy spans the full image width and reaches from the top edge to the
        // trunk.
        inside = ((x - cx) * (x - cx)) / (rx * rx) + ((y - cy) * (y - cy)) / (ry * ry) <= 1.0;
      }
      if (inside) p = Shade(kLeaf, tint + (x * 7 + y * 3) % 9);
    }
  return image;
}

IndexedImage Flag(const std::string& name, int width, int height) {
  IndexedImage image{name, width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t& p = image.pixels[size_t(y) * size_t(width) + size_t(x)];
      // In a 16 x 32 image the pole is column 4 and the cloth covers columns 5 to 13 of rows 0 to
      // 9; the last two columns stay transparent.
      if (x == width / 4) p = Shade(kFlag, 31);                                   // white pole
      else if (x > width / 4 && y < height / 3 && x < width - 2) p = Shade(kFlag, 2);  // red cloth
    }
  return image;
}

// A panorama panel: sky over a line of hills.
IndexedImage Panorama(const std::string& name, int width, int height, int panel) {
  IndexedImage image{name, width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The wave is computed from x + panel * width, a position across all panels, so the ridge
      // runs on without a step from one panel to the next. It stays between 0.35 and 0.75 of the
      // height.
      const double ridge = height * (0.55 + 0.15 * std::sin((x + panel * width) * 0.05) +
                                     0.05 * std::sin((x + panel * width) * 0.21));
      image.pixels[size_t(y) * size_t(width) + size_t(x)] =
          y < ridge ? Shade(kSky, 31 - y * 20 / height) : Shade(kHill, 8 + (x + y) % 6);
    }
  return image;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Adds an error text to the shared WriteFile; the qualified call inside is needed to avoid calling
// itself.
bool WriteFile(const fs::path& path, const Bytes& data, std::string* error) {
  if (testsupport::WriteFile(path, data)) return true;
  if (error) *error = "cannot write " + path.string();
  return false;
}

Bytes SingleImageFsh(const IndexedImage& image, const std::vector<uint16_t>& palette) {
  return BuildFsh({image}, palette);
}

// The hole grid: rough with a fairway from the tee box to the green, a
// bunker beside the green, weeds, a pond on every third hole and trees in
// the rough.
testsupport::HoleArchiveSpec MakeHole(int hole, const OldCourseOptions& o, int objectCodes[3]) {
  // Lays out one hole from its number alone: row 0 is the far end with the green, the tee is near
  // the last row. All positions scale with the grid, with minimums for small ones. The numbers
  // below are for the default 64 x 128 grid.
  const int w = o.width, h = o.height;
  testsupport::HoleArchiveSpec spec = testsupport::FlatHole(w, h, kRough);
  char base[8];
  std::snprintf(base, sizeof base, "H%.2d", hole);
  spec.base = base;
  spec.version = hole % 5 == 0 ? 0 : 2;  // a few holes carry the short header
  spec.archiveKind = hole % 2 ? 1 : 2;
  // Cycles through the codec values 0 to 3. Together with the line above, odd holes pair archive
  // kind 1 with codecs 1 and 3, even holes kind 2 with 0 and 2.
  spec.codec = static_cast<testsupport::HoleCodec>(hole % 4);

  Lcg rng(static_cast<uint32_t>(hole));
  // Shifts the centre by hole: column 26 for hole 3, 32 for hole 1 and 38 for hole 2.
  const int cx = w / 2 + (hole % 3 - 1) * w / 10;  // the fairway's centre column
  const int fairwayHalf = std::max(3, w / 8);
  // Gives tee row 118 and green row 16.
  const int teeRow = h - std::max(6, h / 12), greenRow = std::max(8, h / 8);
  const int greenR = std::max(3, w / 12);

  testsupport::Paint(spec, cx - fairwayHalf, greenRow + greenR, cx + fairwayHalf, teeRow - 4, kFairway);
  testsupport::Paint(spec, cx - fairwayHalf - 3, h / 2 - 6, cx - fairwayHalf, h / 2 + 6, kWeeds);
  // The pond lies right of the fairway, and exactly these holes have their fairway moved left. For
  // hole 3 the call passes columns 36 to 44 and rows 42 to 58.
  if (hole % 3 == 0) testsupport::Paint(spec, cx + fairwayHalf + 2, h / 3, cx + fairwayHalf + 2 + w / 8, h / 3 + h / 8, kWater);
  testsupport::Paint(spec, cx - 3, teeRow - 2, cx + 3, teeRow + 3, kTee);
  // Paints the green cell by cell, because a disc cannot be one rectangle; a cell belongs when its
  // squared distance is at most greenR squared.
  for (int z = greenRow - greenR; z <= greenRow + greenR; ++z)
    for (int x = cx - greenR; x <= cx + greenR; ++x)
      if ((x - cx) * (x - cx) + (z - greenRow) * (z - greenRow) <= greenR * greenR)
        testsupport::Paint(spec, x, z, x + 1, z + 1, kGreen);
  testsupport::Paint(spec, cx + greenR + 2, greenRow - 2, cx + greenR + 5, greenRow + 3, kBunker);

  // Heights: a gentle slope with rolling ground, in 16.16.
  spec.heights.resize(size_t(w) * size_t(h));
  for (int z = 0; z < h; ++z)
    for (int x = 0; x < w; ++x) {
      // The sum never drops below 4 - 1.5 - 2 = 0.5, so heights stay positive. The hole number
      // shifts both waves, which gives each hole its own ground.
      const double y = 4.0 + 1.5 * std::sin(x * 0.11 + hole) + 2.0 * std::cos(z * 0.04 + hole * 0.5) + z * 0.02;
      spec.heights[size_t(z) * size_t(w) + size_t(x)] = static_cast<int32_t>(y * 65536.0);
    }

  // Trees in the rough, a flag on the green.
  spec.objects.assign(size_t(w) * size_t(h), 0);
  // This is a number of attempts, 20 for 64 x 128. Spots off the rough are skipped and a repeated
  // spot is overwritten, so fewer trees may stand.
  const int trees = std::max(4, w * h / 400);
  for (int i = 0; i < trees; ++i) {
    // Keeps trees two cells away from the grid's edge: x lies in 2..w-3. Drawing x before z is
    // part of the repeatable sequence.
    const int x = 2 + rng.Below(w - 4), z = 2 + rng.Below(h - 4);
    const size_t at = size_t(z) * size_t(w) + size_t(x);
    if (spec.types[at] == kRough) spec.objects[at] = static_cast<uint8_t>(objectCodes[i % 2]);
  }
  // Shares its cell with pins[0] below; move both together.
  spec.objects[size_t(greenRow) * size_t(w) + size_t(cx)] = static_cast<uint8_t>(objectCodes[2]);

  // Row by row, as types, heights and objects are indexed above: x = 5, z = 2 at width 64 is cell
  // 133.
  auto cellIndex = [w](int x, int z) { return z * w + x; };
  spec.pins[0] = cellIndex(cx, greenRow);
  spec.pins[1] = cellIndex(cx - 1, greenRow + 1);
  spec.pins[2] = cellIndex(cx + 1, greenRow - 1);
  spec.pins[3] = 0;  // absent
  for (int i = 0; i < 4; ++i) spec.tees[i] = cellIndex(cx - 2 + i, teeRow);
  spec.pivot = cellIndex(cx, h / 2);
  return spec;
}

std::string HoleDescription(int hole, const OldCourseContents& c, const OldCourseOptions& o) {
  std::string text;
  text += "; synthetic hole " + std::to_string(hole) + "\r\n";
  // Terrain types and their TEXTURES.FSH images.
  const char* terrain[][3] = {{"1", "FWY", "FAIRWAY"}, {"2", "SND", "BUNKER"}, {"3", "RGH", "ROUGH"},
                              {"4", "WED", "WEEDS"},  {"5", "WTR", "WATER"},  {"6", "TEE", "TEE"},
                              {"7", "GRN", "GREEN"},  {"11", "FRG", "FRINGE"}};
  // Type 11 gets a texture line too, although MakeHole passes no such type to Paint.
  for (auto& t : terrain)
    text += std::string("TEXTURE ") + (o.terrainLinesNameFirst ? std::string(t[2]) + " " : "") + t[0] + " " + t[1] +
            "\r\n";
  // The three object lines spell their texture differently on purpose of coverage: with a folder
  // and .fsh, as a bare name, and with .FSH. A reader must reduce all three to the base name.
  text += "OBJECT TREE_0 trees\\" + c.objectTextures[0] + ".fsh 1.0\r\n";
  text += "OBJECT TREE_1 " + c.objectTextures[1] + " 1.4\r\n";
  text += "OBJECT PIN_FLAG1 " + c.objectTextures[2] + ".FSH 0.5\r\n";
  if (hole == 1 || hole == 2) text += "HORIZON 0.0 0 pan 0.0 0.0\r\n";  // only the first one counts
  text += "END\r\n";
  text += "OBJECT TREE_0 NULL 9.9\r\n";  // after END: never read
  return text;
}

}  // namespace

Bytes BuildFsh(const std::vector<IndexedImage>& images, const std::vector<uint16_t>& palette) {
  std::vector<testsupport::images::FshRecord> records;
  for (const IndexedImage& image : images)
    records.push_back({image.name, 0x7B, image.width, image.height, image.pixels});
  Bytes pal;
  // Two bytes per colour, low byte first, so 256 colours take 512 bytes.
  for (uint16_t c : palette) testsupport::images::Put16(pal, c);
  records.push_back({"!pal", 0x2D, static_cast<int>(palette.size()), 1, std::move(pal)});
  return testsupport::images::Fsh(records, "G354");
}

std::string CourseDescription(const std::string& name) {
  std::string text;
  const char* lines[21] = {"COURSE_FILE_VERSION 3", "HOLES 18", "UNITS YARDS", "GRID_SPACING 36",
                           "WIND_DEFAULT 5", "SEASON SUMMER", "SKY CLEAR", "TEE_ORDER NORMAL",
                           "GREEN_SPEED 10", "FAIRWAY_FIRMNESS 6", "ROUGH_HEIGHT 3", "BUNKER_DEPTH 2",
                           "WATER_HAZARDS YES", "OUT_OF_BOUNDS WHITE", "TREES YES", "GALLERY NONE",
                           "DESIGNER synthetic", "BUILT_BY make-old-course", "ELEVATION 120",
                           "LATITUDE 45", "; the course name follows"};
  for (const char* line : lines) text += std::string(line) + "\r\n";
  text += name + "^\r\n";
  text += "LOCATION nowhere\r\n";
  return text;
}

bool MakeOldCourse(const fs::path& dir, const OldCourseOptions& o, OldCourseContents* contents,
                   std::string* error) {
  // The limits leave room for the fixed margins in MakeHole. At width 24, hole 2 has its centre at
  // column 14 and its bunker ends at 14 + 3 + 5 = 22.
  if (o.width < 24 || o.height < 48 || o.width > 600 || o.height > 1200) {
    if (error) *error = "hole grids must be 24..600 cells wide and 48..1200 rows high";
    return false;
  }
  std::error_code ec;
  // The result is not examined here; if the folder could not be made, the first WriteFile reports
  // it.
  fs::create_directories(dir, ec);
  OldCourseContents local;
  OldCourseContents& c = contents ? *contents : local;
  // Clears what a caller's earlier run may have left. On failure the struct can stay partly
  // filled, as par and handicap are copied after the score card is written.
  c = OldCourseContents{};
  c.objectTextures = {"oak", "pine", "flag"};
  c.unusedTexture = "bush";
  c.duplicateTexture = "oak";
  c.panoramas = {"pan01", "pan02", "pan03", "pan04"};

  const std::vector<uint16_t> palette = MakePalette();
  const int s = o.imageSize;

  // Terrain images in TEXTURES.FSH (inside textures.viv).
  std::vector<IndexedImage> terrain = {
      Noise("FWY", s, kGrass, 18, 4, 4, 1), Noise("SND", s, kSand, 18, 8, 0, 2),
      Noise("RGH", s, kGrass, 9, 8, 0, 3),  Noise("WED", s, kLeaf, 14, 10, 0, 4),
      Noise("WTR", s, kWaterRamp, 16, 6, 2, 5), Noise("TEE", s, kGrass, 22, 3, 0, 6),
      Noise("GRN", s, kGrass, 25, 2, 0, 7), Noise("FRG", s, kGrass, 21, 3, 0, 8)};
  for (const IndexedImage& t : terrain) c.terrainImages.push_back(t.name);

  // Object textures: sizes that are not powers of two on purpose.
  const IndexedImage oak = Tree("oak", s, s * 3 / 2, false, 10);
  const IndexedImage pine = Tree("pine", s * 3 / 4, s * 2, true, 6);
  const IndexedImage flag = Flag("flag", s / 2, s);
  const IndexedImage bush = Tree("bush", s, s, false, 18);
  // Same name as the first oak but another shape and size, 32 x 32 against 32 x 48 by default, so
  // a test can tell which copy was used.
  const IndexedImage oakLater = Tree("oak", s, s, true, 20);

  std::vector<Member> objects = {{"oak.fsh", SingleImageFsh(oak, palette)},
                                 {"pine.fsh", SingleImageFsh(pine, palette)},
                                 {"flag.fsh", SingleImageFsh(flag, palette)},
                                 {"bush.fsh", SingleImageFsh(bush, palette)}};
  // The member keeps its name and loses its image, so finding it succeeds and decoding it fails.
  // The second oak in trees2.viv is not touched.
  for (Member& m : objects)
    if (!o.brokenTexture.empty() && m.name == o.brokenTexture + ".fsh") m.data = Text("no image here\r\n");
  std::vector<Member> horizon;
  // The members are named pan01.fsh to pan04.fsh while the image inside each is called pan.
  for (int i = 0; i < 4; ++i)
    horizon.push_back({c.panoramas[size_t(i)] + ".fsh", SingleImageFsh(Panorama("pan", s * 3, s, i), palette)});
  // Directory order: horizon, objects, textures, trees2; trees2 repeats oak.
  struct Archive {
    const char* file;
    int kind;
    std::vector<Member> members;
  };
  const Archive archives[] = {
      {"horizon.viv", 2, horizon},
      {"objects.viv", 1, objects},
      {"textures.viv", 2, {{"TEXTURES.FSH", BuildFsh(terrain, palette)}, {"readme.txt", Text("terrain\r\n")}}},
      {"trees2.viv", 1, {{"OAK.fsh", SingleImageFsh(oakLater, palette)}}},
  };
  // Stops at the first failure and leaves the files already written in place.
  for (const Archive& a : archives)
    if (!WriteFile(dir / a.file, BuildArchive(a.kind, a.members), error)) return false;

  if (!WriteFile(dir / "Course.dat", Text(CourseDescription(o.name)), error)) return false;

  // Score card: par spread over two lines, handicap on one.
  static const int kPar[18] = {4, 4, 3, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5, 4, 4, 3, 5, 4};
  static const int kHandicap[18] = {7, 3, 15, 1, 11, 17, 5, 9, 13, 8, 16, 4, 2, 12, 6, 18, 10, 14};
  // The first three pars are typed here and must equal kPar[0] to kPar[2]; the loop goes on from
  // index 3 on a second line without a key word.
  std::string card = "; synthetic score card\r\nPar 4 4 3\r\n";
  for (int i = 3; i < 18; ++i) card += " " + std::to_string(kPar[i]);
  card += "\r\nHANDICAP";
  for (int i = 0; i < 18; ++i) card += " " + std::to_string(kHandicap[i]);
  card += "\r\n";
  if (!WriteFile(dir / "scrcard.asc", Text(card), error)) return false;
  std::copy(kPar, kPar + 18, c.par);
  std::copy(kHandicap, kHandicap + 18, c.handicap);

  // Hole descriptions and hole archives. Object codes: TREE_0, TREE_1, PIN_FLAG1.
  int objectCodes[3] = {32, 33, 80};
  for (int hole = 1; hole <= 18; ++hole) {
    char name[16];
    std::snprintf(name, sizeof name, "H%.2d.hnf", hole);
    const Bytes script = testsupport::encoders::PackLz(Text(HoleDescription(hole, c, o)));
    if (!WriteFile(dir / name, script, error)) return false;
    // A missing hole still has its .hnf script, written just above; the .hbf alone is left out.
    if (std::find(o.missingHoles.begin(), o.missingHoles.end(), hole) != o.missingHoles.end()) continue;
    std::snprintf(name, sizeof name, "H%.2d.hbf", hole);
    try {
      testsupport::WriteHoleArchive(dir / name, MakeHole(hole, o, objectCodes));
    } catch (const std::exception& e) {
      // Turns the exception into the false-and-text result used by the other steps; name holds the
      // .hbf name by now.
      if (error) *error = std::string("hole ") + name + ": " + e.what();
      return false;
    }
  }
  return true;
}

}  // namespace testsupport::oldcourse
