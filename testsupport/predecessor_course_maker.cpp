/*
 * Builds a course file and a library file in an older container format, places them in a folder
 * and registers them, so that code reading such an installation has something to read.
 * BuildLibraryFile embeds the real data, while BuildCourseFile holds references into a library
 * slot plus its own patches and hole positions. Both reserve tables in a ContainerWriter, fill
 * them, point header slots at them and go through Finish. Small helpers make the records as plain
 * bytes. The last two functions instead run external tools on generated TGA files and report
 * failure through a bool.
 */
#include "testsupport/predecessor_course_maker.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "formats/course/container_writer.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/process.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"

namespace fs = std::filesystem;

namespace testsupport::predecessor {

namespace {

using Bytes = std::vector<uint8_t>;
using formats::ContainerWriter;

// MakePredecessorInstallation adds \Courses or \Libraries and the GUID text to this key.
constexpr char kPredecessorKey[] = "Software\\Marrish On-Line\\QelGolf\\3.0";

// Copies the bit pattern of the float, so 1.0f is stored as the bytes 00 00 80 3F.
void PutF(Bytes& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  images::Put32(b, u);
}
// Overwrites four bytes in place and does not grow the buffer, so at + 4 must lie within b. It
// uses the host's byte order, which matches Put32 on a little-endian machine.
void SetU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Here at is a byte offset from the start of the header, and v is narrowed to 16 bits.
void SetI16(ContainerWriter& w, uint32_t at, int v) {
  const int16_t s = static_cast<int16_t>(v);
  std::memcpy(reinterpret_cast<uint8_t*>(&w.Header()) + at, &s, 2);
}

// Pixels 0xAARRGGBB for the in-file image records.
Bytes TextureRecord(int w, int h, uint32_t replace, uint32_t colour) {
  // Width and height take bytes 0 to 3, zeros run up to 14, replace sits at 14 and the pixels
  // start at 18.
  Bytes b;
  images::Put16(b, w);
  images::Put16(b, h);
  b.resize(14, 0);
  images::Put32(b, replace);
  // Alternates two colours like a chessboard; adding i / w shifts each row by one, which works for
  // even widths. The XOR flips one bit per channel: 0x3C8C3C becomes 0x1CAC1C.
  for (int i = 0; i < w * h; ++i) images::Put32(b, (i + i / w) % 2 ? colour : colour ^ 0x00202020u);
  return b;
}

// Expects w * h pixels; they follow the four size bytes directly, without the gap that
// TextureRecord has.
Bytes ObjectRecord(int w, int h, const std::vector<uint32_t>& pixels) {
  Bytes b;
  images::Put16(b, w);
  images::Put16(b, h);
  for (uint32_t p : pixels) images::Put32(b, p);
  return b;
}

// A tree on a magenta background (the colour key is the first pixel).
Bytes TreeObject() {
  const int w = 20, h = 10;
  std::vector<uint32_t> p(size_t(w) * h, 0xFFFF00FFu);
  // Starts at row 2 so that the first pixel, which serves as the key, stays magenta.
  for (int y = 2; y < h; ++y)
    for (int x = 8; x < 12; ++x) p[size_t(y) * w + x] = 0xFF1F7F1Fu;
  return ObjectRecord(w, h, p);
}

// A pan block: sky in the top rows, hills below.
Bytes PanBlock(int w, int h, int skyRows) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = y < skyRows ? 0xFF87CEEBu : 0xFF2E5E2Eu;
  return ObjectRecord(w, h, p);
}

Bytes LieBitmap() {
  std::vector<Bytes> rows;
  for (int y = 0; y < 8; ++y) {
    Bytes row;
    for (int x = 0; x < 16; ++x) {
      // Bytes go in as blue, green, red, so the halves differ in blue alone. A row is 48 bytes and
      // needs no padding.
      row.push_back(x < 8 ? 0x20 : 0xF0);
      row.push_back(0x90);
      row.push_back(0x30);
    }
    rows.push_back(row);
  }
  return images::Bmp(16, 8, 24, false, {}, rows);
}

Bytes Wav() {
  Bytes b = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for the
  // data head and 8 samples make 44.
  images::Put32(b, 36 + 8);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  images::Put32(b, 16);
  images::Put16(b, 1);      // PCM
  images::Put16(b, 1);      // mono
  images::Put32(b, 11025);  // rate
  images::Put32(b, 11025);
  images::Put16(b, 1);
  images::Put16(b, 8);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  images::Put32(b, 8);
  // 8-bit samples are centred on 128, so this alternates between 88 and 168.
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(128 + (i % 2 ? 40 : -40)));
  return b;
}

// The text begins at byte 9, after the kind and eight zeros, and ends with a zero byte.
Bytes InfoRecord(uint8_t kind, const std::string& text) {
  Bytes b = {kind, 0, 0, 0, 0, 0, 0, 0, 0};
  for (char c : text) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  return b;
}

// A polygon object: the 36-byte head, its 28-byte groups, then each group's
// vertex bytes and polygon bytes.
struct Group {
  // The counts are kept beside the bytes because the size of a vertex varies: 13 bytes for ground,
  // 20 for surfaces and 18 for placed objects.
  Bytes vertices;
  int vertexCount;
  Bytes polygons;
  int polygonCount;
  int texture;
};

Bytes PolyObject(const std::vector<Group>& groups) {
  Bytes b(36, 0);
  int total = 0;
  for (const Group& g : groups) total += g.vertexCount;
  SetU32(b, 24, static_cast<uint32_t>(groups.size()));
  SetU32(b, 28, static_cast<uint32_t>(total));
  const size_t head = b.size();
  // Reserves the whole group table before any data, since the data offsets depend on its size.
  b.resize(head + 28 * groups.size(), 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    // Offsets count from the start of this object and are read before each insert. With one group
    // the polygons begin at 36 + 28 = 64, and one triangle of 6 bytes puts the vertices at 70.
    const uint32_t polygons = static_cast<uint32_t>(b.size());
    b.insert(b.end(), g.polygons.begin(), g.polygons.end());
    const uint32_t vertices = static_cast<uint32_t>(b.size());
    b.insert(b.end(), g.vertices.begin(), g.vertices.end());
    const size_t at = head + 28 * i;
    SetU32(b, at, polygons);
    SetU32(b, at + 4, static_cast<uint32_t>(g.polygonCount));
    SetU32(b, at + 8, vertices);
    SetU32(b, at + 12, static_cast<uint32_t>(g.vertexCount));
    SetU32(b, at + 16, static_cast<uint32_t>(g.texture));
  }
  return b;
}

// Three indices make a triangle. They count from the first vertex of their own group, so each
// group starts again at 0.
Bytes Triangles(const std::vector<int>& indices) {
  Bytes b;
  for (int i : indices) images::Put16(b, static_cast<uint32_t>(i));
  return b;
}

// Three floats and the shade byte make 13 bytes per vertex, with no padding in between.
Bytes GroundVertices(const std::vector<std::array<float, 3>>& points, uint8_t shade) {
  Bytes b;
  for (const auto& p : points) {
    PutF(b, p[0]);
    PutF(b, p[1]);
    PutF(b, p[2]);
    b.push_back(shade);
  }
  return b;
}

// Five floats, 20 bytes per vertex, and no shade byte.
Bytes SurfaceVertices(const std::vector<std::array<float, 5>>& points) {
  Bytes b;
  for (const auto& p : points)
    for (float f : p) PutF(b, f);
  return b;
}

// A descriptor table of `count` entries appended to the block.
uint32_t Table(ContainerWriter& w, int count) { return w.AppendZero(19u * count); }

// Fills a descriptor that points into a library instead of at data: the location field carries the
// index within the library and the size field the running number. The call with slot 0, index 1,
// global 2 names the second texture of the first library.
void Reference(ContainerWriter& w, uint32_t at, int slot, int index, int global) {
  tagDescriptor d;
  d.SetHDLocation(index);
  d.SetSize(global);
  d.SetLibrarySlot(slot);
  w.Put(at, d);
}

// The bytes are taken from a temporary file that the writer produces and that is deleted
// afterwards. The process id in the name keeps test programs running side by side apart.
Bytes Finish(ContainerWriter& w) {
  if (w.Finish() != ContainerWriter::Status::kOk) throw std::runtime_error("predecessor file too large");
  const fs::path tmp = fs::temp_directory_path() / ("predecessor-" + std::to_string(::getpid()) + ".bin");
  if (!w.Write(tmp.string())) throw std::runtime_error("cannot write " + tmp.string());
  Bytes bytes = ReadBytes(tmp);
  fs::remove(tmp);
  return bytes;
}

// Appends exactly 68 bytes: 40 for ten floats, 4 for the flags, 2 for the sound, 20 for the name
// and 2 for the indicator. BuildLibraryFile steps by this size.
void TerrainInfo(Bytes& b, float coef, uint32_t flags, int sound, const char* lie, int indicator) {
  // The ten values rise in even steps: a coef of 0.25 gives 0.25, 0.5 and so on to 2.5.
  for (int i = 0; i < 10; ++i) PutF(b, coef * float(i + 1));
  images::Put32(b, flags);
  images::Put16(b, static_cast<uint32_t>(sound));
  char text[20] = {};
  // Copies at most 19 characters, so the zeroed last byte always ends the text.
  std::strncpy(text, lie, sizeof text - 1);
  b.insert(b.end(), text, text + 20);
  images::Put16(b, static_cast<uint32_t>(indicator));
}

void Write(const fs::path& path, const Bytes& bytes) {
  if (!WriteFile(path, bytes)) throw std::runtime_error("cannot write " + path.string());
}

void SetString(const std::string& path, const char* name, const std::string& value) {
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, path.c_str());
  // The size includes the terminating zero, which a REG_SZ value is expected to carry.
  entry.SetValue(name, reinterpret_cast<const unsigned char*>(value.c_str()), static_cast<unsigned long>(value.size() + 1),
                 platform::REG_SZ);
}

}  // namespace

// Reserves the tables first, in the order the format is walked, then appends the data and names
// each object in its table entry. Moving a reservation changes the layout even if all slots are
// still set correctly.
Bytes BuildLibraryFile(const platform::GUID& id, const std::string& name) {
  ContainerWriter w;
  tagCourse& h0 = w.Header();
  h0.version = 3;
  h0.SetId(id);
  std::strncpy(h0.name, name.c_str(), sizeof h0.name - 1);
  // First descriptor run: large objects, textures, pan blocks (both sets),
  // texture and sound infos, lie indicators; then the terrain sections;
  // then structures and sounds; the object headers end the walk.
  const uint32_t objects = Table(w, 1), textures = Table(w, 2), pans1 = Table(w, 2), pans2 = Table(w, 2);
  const uint32_t texInfos = Table(w, 2), soundInfos = Table(w, 1), lies = Table(w, 1);
  // Two sections of 6 bytes each: a 16-bit number and a 32-bit offset.
  const uint32_t sections = w.AppendZero(6 * 2);
  const uint32_t structures = Table(w, 1), sounds = Table(w, 1);
  const uint32_t headers = w.AppendZero(8);
  Bytes infos;
  TerrainInfo(infos, 0.25f, 0x1, 3, "Fairway", 0);
  TerrainInfo(infos, 0.5f, 0x4, 4, "Green", -1);
  TerrainInfo(infos, 0.125f, 0x0, 5, "", 7);
  const uint32_t infoAt = w.Append(infos.data(), infos.size());
  Bytes sectionBytes;
  images::Put16(sectionBytes, 1);
  images::Put32(sectionBytes, infoAt);
  images::Put16(sectionBytes, 2);
  // Skips the first 68-byte record, so this section starts at "Green" and the unnamed third record
  // follows it.
  images::Put32(sectionBytes, infoAt + 68);
  // Put writes a typed value at a fixed place, so the bytes are viewed as an array; its 12 must
  // equal the 6 * 2 reserved above.
  w.Put(sections, *reinterpret_cast<const std::array<uint8_t, 12>*>(sectionBytes.data()));
  const uint8_t objectHeader[8] = {2, 0, 1, 0, 0, 0, 9, 0};  // h0 2, h1 1, h3 9
  w.Put(headers, objectHeader);
  const int16_t remap[2] = {255, 255};
  const uint32_t remapAt = w.Append(remap, sizeof remap);
  // The last two numbers of each entry repeat the sizes of the pan blocks added below, 16 x 8 and
  // 16 x 6; keep them equal.
  Bytes panDescs;  // first set: shift, width, height
  for (int j = 0; j < 2; ++j) {
    images::Put16(panDescs, 0);
    images::Put16(panDescs, 3);
    images::Put16(panDescs, 16);
    images::Put16(panDescs, j == 0 ? 8 : 6);
  }
  const uint32_t panDescsAt = w.Append(panDescs.data(), panDescs.size());

  w.NameObject(objects, w.AddObject(TreeObject()));
  w.NameObject(textures, w.AddObject(TextureRecord(8, 8, 0, 0xFF3C8C3Cu)));
  // Descriptors are 19 bytes long, so adding 19 reaches the second table entry. This texture also
  // sets the replace field to 1.
  w.NameObject(textures + 19, w.AddObject(TextureRecord(6, 4, 1, 0xFF6CAC4Cu)));
  w.NameObject(pans1, w.AddObject(PanBlock(16, 8, 3)));
  w.NameObject(pans1 + 19, w.AddObject(PanBlock(16, 6, 2)));
  w.NameObject(texInfos, w.AddObject(InfoRecord(0, "Fairway grass")));
  w.NameObject(texInfos + 19, w.AddObject(InfoRecord(2, "Putting green")));
  w.NameObject(soundInfos, w.AddObject(InfoRecord(0, "Birdsong")));
  w.NameObject(lies, w.AddObject(LieBitmap()));
  w.NameObject(structures, w.AddObject(PolyObject({{SurfaceVertices({{0, 0, 0, 0, 0}, {100, 0, 0, 1, 0}, {0, 50, 0, 0, 1}}), 3,
                                                    Triangles({0, 1, 2}), 1, 0}})));
  w.NameObject(sounds, w.AddObject(Wav()));

  // The slot numbers are places in the header. The pans2 table gets a slot although its two
  // entries stay zero, because no object is named in them.
  w.SetSlot(108, objects);
  w.SetSlot(128, textures);
  w.SetSlot(132, pans1);
  w.SetSlot(136, pans2);
  w.SetSlot(148, texInfos);
  w.SetSlot(160, soundInfos);
  w.SetSlot(184, lies);
  w.SetSlot(228, sections);
  w.SetSlot(188, structures);
  w.SetSlot(192, sounds);
  w.SetSlot(200, headers);
  w.SetSlot(216, panDescsAt);
  w.SetSlot(232, remapAt);
  // The header carries the table lengths separately from the tables, so a change to a Table call
  // above needs the matching number here.
  SetI16(w, 72, CourseContents::kObjects);
  SetI16(w, 80, CourseContents::kTextures);
  SetI16(w, 82, 1);
  SetI16(w, 84, 2);
  SetI16(w, 88, CourseContents::kLies);
  SetI16(w, 96, 2);
  SetI16(w, 98, CourseContents::kSounds);
  SetI16(w, 102, CourseContents::kPanBearing);
  SetI16(w, 104, CourseContents::kPanBlocks);
  return Finish(w);
}

Bytes BuildCourseFile(const platform::GUID& id, const std::string& name, const std::vector<platform::GUID>& libraries) {
  ContainerWriter w;
  tagCourse& h0 = w.Header();
  h0.version = 3;
  h0.SetId(id);
  std::strncpy(h0.name, name.c_str(), sizeof h0.name - 1);
  // At most 32 library ids are stored; a reference's slot number is an index into this list.
  for (size_t i = 0; i < libraries.size() && i < 32; ++i) h0.SetLibraryId(static_cast<int>(i), libraries[i]);
  const uint32_t objectRefs = Table(w, 1), textureRefs = Table(w, 2), panRefs = Table(w, 1);
  const uint32_t structureRefs = Table(w, 1);
  const uint32_t headers = w.AppendZero(8);
  // The last argument numbers the references 0 to 4 through all the tables, while the index before
  // it restarts for each kind.
  Reference(w, objectRefs, 0, 0, 0);
  Reference(w, textureRefs, 0, 0, 1);
  Reference(w, textureRefs + 19, 0, 1, 2);
  Reference(w, panRefs, 0, 0, 3);
  Reference(w, structureRefs, 0, 0, 4);
  const uint8_t objectHeader[8] = {2, 0, 1, 0, 0, 0, 9, 0};
  w.Put(headers, objectHeader);

  // Position information: 18 holes with one tee, pivot and pin each, and
  // one sound.
  Bytes pos(114, 0);
  PutF(pos, 0);
  const float par = 72, velocity = 1.5f;
  std::memcpy(pos.data() + 4, &par, 4);
  std::memcpy(pos.data() + 8, &velocity, 4);
  const int16_t holes = 18, sounds = 1;
  // Brings the block back to its 114-byte head after the append above. The 18 hole offsets at
  // bytes 18 to 89 and the sound table's offset at 110 lie inside it.
  pos.resize(114);
  std::memcpy(pos.data() + 14, &sounds, 2);
  std::memcpy(pos.data() + 16, &holes, 2);
  for (int h = 0; h < 18; ++h) {
    const uint32_t record = static_cast<uint32_t>(pos.size());
    // Offsets count from the start of the position block. Each hole takes 36 bytes plus 36 of
    // vectors, so hole 1 is at 114 and hole 2 at 186.
    SetU32(pos, 18 + 4 * h, record);
    Bytes hole(36, 0);
    // Pars cycle through 3, 4 and 5, which over 18 holes adds up to the 72 stored in the head.
    const int16_t fields[6] = {static_cast<int16_t>(3 + h % 3), 0, static_cast<int16_t>(h + 1), 1, 1, 1};
    std::memcpy(hole.data(), fields, sizeof fields);
    const uint32_t vectors = record + 36;
    // The three points follow the record directly, 12 bytes each: for the first hole at 150, 162
    // and 174.
    SetU32(hole, 16, vectors);
    SetU32(hole, 20, vectors + 12);
    SetU32(hole, 24, vectors + 24);
    pos.insert(pos.end(), hole.begin(), hole.end());
    const float x = 1000.0f + 500.0f * h;
    for (float v : {x, 0.0f, 100.0f, x + 100, 0.0f, 3000.0f, x + 200, 0.0f, 6000.0f}) PutF(pos, v);
  }
  const uint32_t soundTable = static_cast<uint32_t>(pos.size());
  SetU32(pos, 110, soundTable);
  Bytes entry(30, 0);
  SetU32(entry, 0, 0u << 16 | 0u);
  // The sound's six floats come right after its 30-byte entry. The table is at 114 + 18 * 72 =
  // 1410, so they begin at 1440.
  SetU32(entry, 10, soundTable + 30);
  pos.insert(pos.end(), entry.begin(), entry.end());
  for (float v : {1500.0f, 10.0f, 2500.0f, 0.5f, 200.0f, 1.0f}) PutF(pos, v);
  const uint32_t positionAt = w.Append(pos.data(), pos.size());

  // Patches: the first with ground (two groups; the second uses the
  // replaced texture), a second object, placed objects and a structure; the
  // second patch with ground alone.
  const uint32_t patches = w.AppendZero(310 * 2);
  for (int i = 0; i < 2; ++i) {
    const float x0 = 12000.0f * i;
    Bytes block(4, 0);  // a non-zero offset for the first object
    const uint32_t ground = static_cast<uint32_t>(block.size());
    // The first group is a square of two triangles that share the edge between vertices 1 and 2.
    // The second has its own three vertices, shade 0 and texture 1.
    Bytes groundObject = PolyObject(
        {{GroundVertices({{x0, 0, 0}, {x0 + 6000, 10, 0}, {x0, 20, 6000}, {x0 + 6000, 0, 6000}}, 1), 4,
          Triangles({0, 1, 2, 1, 3, 2}), 2, 0},
         {GroundVertices({{x0 + 6000, 0, 6000}, {x0 + 12000, 0, 6000}, {x0 + 6000, 0, 12000}}, 0), 3, Triangles({0, 1, 2}),
          1, 1}});
    block.insert(block.end(), groundObject.begin(), groundObject.end());
    // Offsets left at 0 say that the patch has no such part, as in the second patch. The four
    // filler bytes at the start keep real offsets away from 0.
    uint32_t second = 0, placements = 0, structures = 0;
    int structureCount = 0;
    if (i == 0) {
      second = static_cast<uint32_t>(block.size());
      Bytes s = PolyObject({{SurfaceVertices({{100, 1, 100, 0, 0}, {900, 1, 100, 1, 0}, {100, 1, 900, 0, 1}}), 3,
                             Triangles({0, 1, 2}), 1, 0}});
      block.insert(block.end(), s.begin(), s.end());
      placements = static_cast<uint32_t>(block.size());
      Bytes instances;
      for (int n = 0; n < 2; ++n) {
        Bytes in(18, 0);
        const int16_t xyz[3] = {static_cast<int16_t>(2000 + 1000 * n), 0, static_cast<int16_t>(3000)};
        std::memcpy(in.data(), xyz, 6);
        const int16_t size = 120;
        std::memcpy(in.data() + 8, &size, 2);
        instances.insert(instances.end(), in.begin(), in.end());
      }
      // Placed objects reuse the polygon layout: two 18-byte instances stand in the vertex area
      // and there are no polygons.
      Bytes p = PolyObject({{instances, 2, {}, 0, 0}});
      block.insert(block.end(), p.begin(), p.end());
      structures = static_cast<uint32_t>(block.size());
      Bytes entry(48, 0);
      const float fields[5] = {4000, 0, 4000, 2.0f, 0.5f};
      std::memcpy(entry.data(), fields, sizeof fields);
      block.insert(block.end(), entry.begin(), entry.end());
      structureCount = 1;
    }
    const uint32_t at = patches + 310 * i;
    Bytes record(310, 0);
    const int32_t origin[2] = {static_cast<int32_t>(x0), 0};
    // The origin follows the 19-byte descriptor that opens each patch record. Many fields here are
    // unaligned, hence the memcpy calls.
    std::memcpy(record.data() + 19, origin, 8);
    const int16_t count = static_cast<int16_t>(structureCount);
    std::memcpy(record.data() + 47, &count, 2);
    SetU32(record, 121, placements);
    SetU32(record, 129, ground);
    SetU32(record, 133, second);
    SetU32(record, 141, structures);
    w.Put(at, *reinterpret_cast<const std::array<uint8_t, 310>*>(record.data()));
    // Must come after Put: the descriptor lies in the first bytes of the same record, which Put
    // has just written as zeros.
    w.NameObject(at, w.AddObject(block));
  }
  w.SetSlot(108, objectRefs);
  w.SetSlot(128, textureRefs);
  w.SetSlot(132, panRefs);
  w.SetSlot(188, structureRefs);
  w.SetSlot(200, headers);
  w.SetSlot(224, positionAt);
  w.SetSlot(260, patches);
  // As in the library, these numbers must agree with the tables above; kPatches has to match the
  // two records written by the loop.
  SetI16(w, 70, CourseContents::kPatches);
  SetI16(w, 72, 1);
  SetI16(w, 80, 2);
  SetI16(w, 82, 1);
  SetI16(w, 94, static_cast<int>(libraries.size()));
  return Finish(w);
}

Installation MakePredecessorInstallation(const fs::path& folder, const Options& options) {
  Installation inst;
  inst.folder = folder;
  inst.courseName = options.courseName;
  inst.libraryName = options.libraryName;
  fs::create_directories(folder / "Courses");
  fs::create_directories(folder / "Libraries");
  // New GUIDs on each call keep the registry keys of several installations apart.
  CGUIDUtils::CreateGUID(&inst.courseGuid);
  CGUIDUtils::CreateGUID(&inst.libraryGuid);
  inst.courseKey = CGUIDUtils::StringFromGUID(inst.courseGuid);
  inst.libraryKey = CGUIDUtils::StringFromGUID(inst.libraryGuid);
  inst.courseFile = folder / "Courses" / "Harrow.crs";
  inst.libraryFile = folder / "Libraries" / "Harrow.lib";
  inst.pictureFile = folder / "Courses" / "Harrow.bmp";

  // Every slot holds the same library id, so librarySlots changes the length of the list and not
  // the number of files.
  Bytes course = BuildCourseFile(inst.courseGuid, inst.courseName,
                                 std::vector<platform::GUID>(static_cast<size_t>(options.librarySlots), inst.libraryGuid));
  // The cut is limited to the file's size, since the unsigned subtraction would otherwise wrap; a
  // larger value leaves an empty file.
  course.resize(course.size() - std::min(course.size(), options.truncateCourseBy));
  Write(inst.courseFile, course);
  // Independent of registerLibrary below, so a test can have a registered library without its
  // file, or a file that is not registered.
  if (options.writeLibraryFile) Write(inst.libraryFile, BuildLibraryFile(inst.libraryGuid, inst.libraryName));
  if (options.writePicture) {
    std::vector<Bytes> rows;
    for (int y = 0; y < 200; ++y) {
      Bytes row;
      for (int x = 0; x < 300; ++x) {
        // Scales 0..299 to the full 0..255: x = 150 gives 127.
        row.push_back(static_cast<uint8_t>(x * 255 / 299));  // blue grows to the right
        row.push_back(static_cast<uint8_t>(y * 255 / 199));  // green grows downwards
        row.push_back(0x40);
      }
      rows.push_back(row);
    }
    Write(inst.pictureFile, images::Bmp(300, 200, 24, false, {}, rows));
  }

  const std::string courseKey = std::string(kPredecessorKey) + "\\Courses\\" + inst.courseKey;
  SetString(courseKey, "Name", inst.courseName);
  SetString(courseKey, "Filename", inst.courseFile.string());
  // The value is set together with the file, so a course without a picture has no Picture entry at
  // all.
  if (options.writePicture) SetString(courseKey, "Picture", inst.pictureFile.string());
  if (options.registerLibrary) {
    const std::string libraryKey = std::string(kPredecessorKey) + "\\Libraries\\" + inst.libraryKey;
    SetString(libraryKey, "Name", inst.libraryName);
    SetString(libraryKey, "Filename", inst.libraryFile.string());
  }
  return inst;
}

// Writes two 4 x 4 images and an .ini that names them, then runs the program given by quarrin on
// it. Failed writes throw; a failed run returns false with the reason.
bool MakeReferenceLibrary(const fs::path& folder, const std::string& quarrin, std::string* why) {
  fs::create_directories(folder);
  for (int i = 0; i < 2; ++i) {
    Bytes pixels;
    // Sixteen pixels in blue, green, red order; green is 0x80 in the first image and 0xC0 in the
    // second, which tells them apart.
    for (int p = 0; p < 16; ++p) pixels.insert(pixels.end(), {0x40, static_cast<uint8_t>(0x80 + 0x40 * i), 0x40});
    Write(folder / ("kess" + std::to_string(i) + ".tga"), images::Tga(2, 4, 4, 24, pixels));
  }
  // The section names must equal the image file names listed under the textures, because each
  // image's properties are found by that name.
  const std::string ini =
      "[Terrain Textures]\r\n0=kess0.tga,-1\r\n1=kess1.tga,-1\r\n\r\n[misc]\r\n"
      "GUID={D5E5986E-21DE-414A-9432-128D7B44AF20}\r\nname=Kessbay\r\ntemp=" + folder.string() +
      "/\r\n\r\n[kess0.tga]\r\nDescription=Rough\r\nRenderProps=0\r\ncoefs0=1, 1, 1, 1, 1, 1, 1, 1, 1, 1\r\n"
      "info0=2\r\nsound0=1\r\n\r\n[kess1.tga]\r\nDescription=Replacement\r\nRenderProps=512\r\n"
      "coefs0=1, 1, 1, 1, 1, 1, 1, 1, 1, 1\r\ninfo0=1\r\nsound0=1\r\n";
  Write(folder / "kessbay.ini", Bytes(ini.begin(), ini.end()));
  const platform::ProcessResult result = platform::RunProcess({quarrin, (folder / "kessbay.ini").string()});
  if (!result.Succeeded()) {
    // The caller may pass null when the reason is not wanted.
    if (why) *why = "the library builder failed: " + platform::DescribeProcessResult(result);
    return false;
  }
  return true;
}

bool MakeBowlTexture(const fs::path& installDir, const std::string& dxtex, std::string* why) {
  const fs::path courses = installDir / "Courses";
  fs::create_directories(courses);
  Bytes pixels;
  for (int p = 0; p < 16; ++p) pixels.insert(pixels.end(), {0xE0, 0xC0, 0x90});
  Write(courses / "bowl.tga", images::Tga(2, 4, 4, 24, pixels));
  const platform::ProcessResult result = platform::RunProcess({dxtex, "DXT1", (courses / "bowl.tga").string()});
  // Removed before the result is checked, so the source image is gone after a failed run as well.
  fs::remove(courses / "bowl.tga");
  if (!result.Succeeded()) {
    if (why) *why = "the texture tool failed: " + platform::DescribeProcessResult(result);
    return false;
  }
  return true;
}

}  // namespace testsupport::predecessor
