/*
 * Builds a library file from a text description and registers it in the catalogue. BuildLibrary
 * parses the description, and the Read functions fill a Description in a fixed order: textures
 * come first, because the panorama looks its images up among them. WriteLibraryFile then adds the
 * data objects to a ContainerWriter, appends the tables that refer to them by number, and fills in
 * the header. A texture's position in Builder::textures is its number throughout the file, so the
 * order of that list must not change once it is filled.
 */
#include "outside/quarrin/library_builder.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "formats/course/catalogue_keys.h"
#include "formats/course/container_writer.h"
#include "formats/course/course_records.h"
#include "outside/utils/dib.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A text of nothing but blanks becomes empty: the first erase removes it whole, and the second
// then finds no end.
std::string Trim(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  const size_t end = s.find_last_not_of(ws);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

using platform::IniSection;
using platform::IniText;

// Reads a leading number and ignores what follows it, so "12abc" gives 12. Leading blanks, an
// empty text or a value out of range give no result. from_chars does not take a plus sign, hence
// the skip.
std::optional<long long> ToInt(const std::string& s) {
  long long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p == b) return std::nullopt;
  return v;
}

// Unlike ToInt it trims first, which lets blanks after the commas of a coefs list pass.
std::optional<double> ToFloat(const std::string& s) {
  double v = 0;
  const std::string t = Trim(s);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p == t.data()) return std::nullopt;
  return v;
}

// Numbered entries ("0=...", "1=...") of a section, in number order.
std::vector<std::string> Numbered(const IniSection* s) {
  // The map sorts by value, so 10 comes after 9. The first of two equal numbers wins, and gaps
  // close up: keys 0, 2 and 5 give entries at 0, 1 and 2.
  std::map<long long, std::string> byNumber;
  if (s)
    for (const platform::IniEntry& e : s->entries)
      if (auto n = ToInt(e.key); e.hasValue && n && *n >= 0 && !byNumber.count(*n)) byNumber[*n] = e.value;
  std::vector<std::string> out;
  for (auto& [n, v] : byNumber) out.push_back(v);
  return out;
}

// A file named by the description: '\\' separators, relative names from the
// description's folder, letter case as found on disk.
std::string ResolveName(const fs::path& base, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path p(name);
  if (p.is_relative()) p = base / p;
  if (auto found = platform::ResolveCaseInsensitive(p)) return found->string();
  // A name that matches nothing on disk still comes back as a path, so that callers can report it
  // or treat it as missing.
  return p.string();
}

// Whether `path`, with its links and ".." resolved, lies inside `folder`.
bool LiesInside(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  // weakly_canonical also works for a path whose last parts do not exist, which the check of a
  // missing texture needs.
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path file = fs::weakly_canonical(path, ec);
  if (ec) return false;
  // Comparing part by part keeps /a/bc from counting as inside /a/b, which a plain text prefix
  // would allow. The folder itself does not count as inside.
  auto b = base.begin(), f = file.begin();
  for (; b != base.end(); ++b, ++f)
    if (f == file.end() || *b != *f) return false;
  return f != file.end();
}

// Reads a file the description names; only files inside the description's
// folder are read, so that a description cannot embed any other file.
std::optional<std::vector<uint8_t>> ReadNamedFile(const fs::path& base, const std::string& path, std::string* why) {
  if (!LiesInside(base, path)) {
    *why = path + " lies outside the description's folder " + base.string() + "; it is not read";
    return std::nullopt;
  }
  auto bytes = platform::ReadBinaryFile(path);
  if (!bytes) *why = "cannot read " + path;
  return bytes;
}

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// A poly object of one group: a quad given by its four corners.
std::vector<uint8_t> QuadObject(const char* name, int textureId, const float corners[4][3]) {
  // Room for the head and the group record is set aside first and filled in once their values are
  // known. With a group offset of 61 and a 44-byte group, the vertices start at 105, the indices
  // at 105 + 4 * 32 = 233, and the object is 245 bytes long.
  std::vector<uint8_t> out(kPolyGroupOffset + sizeof(tagPolyGroup), 0);
  tagPolyObjectHead head;
  std::memset(&head, 0, sizeof head);
  // The bounds start from corner 0 and not from zero, or a quad far from the origin would get a
  // box reaching back to it.
  head.minX = head.maxX = corners[0][0];
  head.minY = head.maxY = corners[0][1];
  head.minZ = head.maxZ = corners[0][2];
  for (int i = 1; i < 4; ++i) {
    head.minX = std::min(head.minX, corners[i][0]), head.maxX = std::max(head.maxX, corners[i][0]);
    head.minY = std::min(head.minY, corners[i][1]), head.maxY = std::max(head.maxY, corners[i][1]);
    head.minZ = std::min(head.minZ, corners[i][2]), head.maxZ = std::max(head.maxZ, corners[i][2]);
  }
  head.numGroups = 1;
  head.numVertices = 4;
  // One byte less than the field is copied, so the zeroed last byte ends even a name that was cut.
  std::strncpy(head.name, name, sizeof head.name - 1);
  std::memcpy(out.data(), &head, sizeof head);
  tagPolyGroup g;
  std::memset(&g, 0, sizeof g);
  g.textureId = textureId;
  g.numVertices = 4;
  g.numTriangles = 2;
  g.vertices = static_cast<int32_t>(out.size());
  // Callers give the corners as bottom left, bottom right, top right, top left, and v = 1 is the
  // bottom edge of the image.
  const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    tagPolyVertex v;
    std::memset(&v, 0, sizeof v);
    v.x = corners[i][0], v.y = corners[i][1], v.z = corners[i][2];
    v.colour = 0xFFFFFFFFu;
    v.u = uv[i][0], v.v = uv[i][1];
    Put(out, &v, sizeof v);
  }
  g.triangles = static_cast<int32_t>(out.size());
  const uint16_t tris[6] = {0, 1, 2, 0, 2, 3};
  Put(out, tris, sizeof tris);
  // The appends may have moved out's storage, so the group is copied through a fresh data()
  // pointer.
  std::memcpy(out.data() + kPolyGroupOffset, &g, sizeof g);
  return out;
}

// Nine fixed bytes, with the float 1 at offset 1 and zeros elsewhere, come before the text and its
// ending zero: "Rough" gives 9 + 6 = 15 bytes.
std::vector<uint8_t> InfoRecord(const std::string& description) {
  std::vector<uint8_t> out(9, 0);
  const float one = 1.0f;
  std::memcpy(out.data() + 1, &one, 4);
  Put(out, description.c_str(), description.size() + 1);
  return out;
}

struct Column {
  tagTerrainInfo info{};
};

// AddTexture gives a texture at least one column. The first one also supplies the default sound
// and decides the flag match in WriteTerrainTypes.
struct Texture {
  std::string name;  // as the description names it
  std::string path;
  bool missing = false;  // no file: kept without data
  std::vector<uint8_t> bytes;
  std::string description;
  uint32_t renderProps = 0;
  std::vector<tagTerrainInfo> columns;
};

// Width and height of an image file in memory (DDS, BMP or TGA).
bool ImageSize(const std::vector<uint8_t>& b, int* w, int* h) {
  // A DDS header holds the height at 12 and the width at 16. A value beyond the int range turns
  // negative in the cast and is refused along with zero.
  if (b.size() >= 128 && std::memcmp(b.data(), "DDS ", 4) == 0) {
    *h = static_cast<int>(LoadU32(b.data(), 12));
    *w = static_cast<int>(LoadU32(b.data(), 16));
    return *w > 0 && *h > 0;
  }
  CDib dib;
  if (!dib.Load(b.data(), b.size())) return false;
  *w = dib.GetWidth();
  *h = dib.GetHeight();
  return true;
}

// Collects textures and lie indicators while the description is read. Other records store the
// index of an entry, so entries are appended and not moved or removed.
struct Builder {
  fs::path iniDir;
  std::string error;
  std::vector<Texture> textures;
  std::vector<std::string> lieFiles;  // resolved paths, first-use order
  std::vector<std::vector<uint8_t>> lieData;
  std::vector<std::string> missingTextures;  // names, in the order listed

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  // Answers the number of a lie indicator and loads its file at the first use; a later column
  // naming the same resolved path shares it. On failure it answers -1 and leaves the reason in
  // error.
  int LieIndex(const std::string& name) {
    const std::string path = ResolveName(iniDir, name);
    for (size_t i = 0; i < lieFiles.size(); ++i)
      if (lieFiles[i] == path) return static_cast<int>(i);
    std::string why;
    auto bytes = ReadNamedFile(iniDir, path, &why);
    if (!bytes) {
      Fail("lie indicator: " + why);
      return -1;
    }
    int w = 0, h = 0;
    if (!ImageSize(*bytes, &w, &h)) {
      Fail("lie indicator " + path + " is not an image");
      return -1;
    }
    // The image bytes follow a 24-byte head that holds their count at 0, the height at 16 and the
    // width at 20.
    std::vector<uint8_t> data(24 + bytes->size(), 0);
    StoreU32(data.data(), 0, static_cast<uint32_t>(bytes->size()));
    StoreI16(data.data(), 16, static_cast<int16_t>(h));
    StoreI16(data.data(), 20, static_cast<int16_t>(w));
    std::memcpy(data.data() + 24, bytes->data(), bytes->size());
    lieFiles.push_back(path);
    lieData.push_back(std::move(data));
    return static_cast<int>(lieFiles.size() - 1);
  }

  bool AddTexture(const std::string& name, const IniSection* section) {
    Texture t;
    t.name = name;
    t.path = ResolveName(iniDir, name);
    // The folder check comes before the existence test, so a name outside the folder is an error
    // and does not pass as a missing texture.
    if (!LiesInside(iniDir, t.path))
      return Fail("texture: " + t.path + " lies outside the description's folder " + iniDir.string() +
                  "; it is not read");
    std::error_code ec;
    // A clear "not there" counts as missing. If the test itself fails, ec is set and the read
    // below reports the trouble.
    if (!fs::exists(t.path, ec) && !ec) {
      // A texture the converter could not make: kept, with no data object.
      t.missing = true;
      missingTextures.push_back(name);
    } else {
      std::string why;
      auto bytes = ReadNamedFile(iniDir, t.path, &why);
      if (!bytes) return Fail("texture: " + why);
      if (bytes->empty()) return Fail("texture " + t.path + " is empty");
      t.bytes = std::move(*bytes);
    }
    if (section) {
      if (const std::string* d = section->Get("Description")) t.description = *d;
      if (const std::string* r = section->Get("RenderProps"))
        t.renderProps = static_cast<uint32_t>(ToInt(*r).value_or(0));
      // A NumLies that is too low does not cut columns off: with NumLies=1 and a coefs2 key, lies
      // becomes 3. A section that gives neither still gets one column, and columns past 63 are not
      // read.
      int lies = 0;
      if (const std::string* n = section->Get("NumLies")) lies = static_cast<int>(ToInt(*n).value_or(0));
      // Columns present without NumLies count too.
      for (int c = 0; c < 64; ++c)
        if (section->Get("coefs" + std::to_string(c)) || section->Get("info" + std::to_string(c)))
          lies = std::max(lies, c + 1);
      lies = std::clamp(lies, 1, 64);
      for (int c = 0; c < lies; ++c) {
        const std::string n = std::to_string(c);
        tagTerrainInfo col;
        std::memset(&col, 0, sizeof col);
        // -1 means no sound was given; WriteTerrainSections turns a negative one in the first
        // column into a default of 0.
        col.sound = -1;
        if (const std::string* coefs = section->Get("coefs" + n)) {
          size_t pos = 0;
          // Up to ten comma-separated numbers are taken. An empty or unreadable one counts as 0
          // ("1,,2" gives 1, 0, 2), and those not given stay 0 from the memset.
          for (int k = 0; k < 10 && pos <= coefs->size(); ++k) {
            size_t comma = coefs->find(',', pos);
            if (comma == std::string::npos) comma = coefs->size();
            col.coefs[k] = static_cast<float>(ToFloat(coefs->substr(pos, comma - pos)).value_or(0));
            pos = comma + 1;
          }
        }
        if (const std::string* info = section->Get("info" + n))
          col.infoFlags = static_cast<uint32_t>(ToInt(*info).value_or(0));
        if (const std::string* sound = section->Get("sound" + n))
          col.sound = static_cast<int16_t>(ToInt(*sound).value_or(-1));
        if (const std::string* lie = section->Get("Lie Text" + n))
          std::strncpy(col.lieText, lie->c_str(), sizeof col.lieText - 1);
        // An Indicator file takes precedence over a plain lie number. Its index fits the byte in a
        // finished library because BuildLibrary refuses more than 255 indicators.
        if (const std::string* ind = section->Get("Indicator" + n)) {
          const int k = LieIndex(*ind);
          if (k < 0) return false;
          col.lieGraphic = static_cast<uint8_t>(k);
        } else if (const std::string* lie = section->Get("lie" + n)) {
          col.lieGraphic = static_cast<uint8_t>(ToInt(*lie).value_or(0));
        }
        t.columns.push_back(col);
      }
    } else {
      // Without a section the texture still gets one zeroed column, so a look at its first column
      // finds one.
      tagTerrainInfo col;
      std::memset(&col, 0, sizeof col);
      col.sound = -1;
      t.columns.push_back(col);
    }
    textures.push_back(std::move(t));
    return true;
  }

  // A listed texture by its name or file; a name without extension that is
  // no file names the listed texture of that base name (the conversion
  // program names converted textures without their ".dds").
  int FindTexture(const std::string& name) const {
    const std::string path = ResolveName(iniDir, name);
    for (size_t i = 0; i < textures.size(); ++i)
      if (SameText(textures[i].name, name) || textures[i].path == path) return static_cast<int>(i);
    // So "Sky" finds a listed "sky.dds" in the second round, while "sky.tga" does not.
    if (fs::path(name).has_extension() || fs::exists(path)) return -1;
    for (size_t i = 0; i < textures.size(); ++i)
      if (SameText(fs::path(textures[i].name).stem().string(), name)) return static_cast<int>(i);
    return -1;
  }
};

// The library name is free text, so characters that would make a path of it, or that some file
// systems refuse, become '_': "A/B: C" gives "A_B_ C". Names that are empty or mean a folder are
// replaced whole.
std::string SafeFileName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|' || static_cast<unsigned char>(c) < 32)
      c = '_';
  if (name.empty() || name == "." || name == "..") name = "library";
  return name;
}

// What a library description gives.
struct Description {
  platform::GUID id{};
  std::string name;
  fs::path outDir;
  Builder b;
  // These are texture numbers in panorama order; the same texture may appear more than once.
  std::vector<int> panTextures;
  float height = 12000.f, yShift = 0.f, bearing = 0.f, aspect = 0.f;
  // Entry i of sounds and entry i of soundDescriptions belong together.
  std::vector<std::vector<uint8_t>> sounds;
  std::vector<std::string> soundDescriptions;
};

// [misc]: GUID, name and the temp folder the file goes to.
bool ReadMisc(const IniText& ini, const fs::path& iniFile, Description& d, std::string* why) {
  const IniSection* misc = ini.Find("misc");
  // The comma operator stores the reason first and then yields false as the answer. The other
  // readers use the same form.
  if (!misc) return *why = "the description has no [misc] section", false;
  const std::string* guidText = misc->Get("GUID");
  if (!guidText || !CGUIDUtils::GUIDFromString(guidText->c_str(), &d.id))
    return *why = "the [misc] section has no valid GUID", false;
  const std::string* nameText = misc->Get("name");
  // Without a name, the description's own file name minus its extension is used.
  d.name = nameText && !nameText->empty() ? *nameText : iniFile.stem().string();
  std::string temp = misc->Get("temp") ? *misc->Get("temp") : std::string();
  std::replace(temp.begin(), temp.end(), '\\', '/');
  d.outDir = temp.empty() ? d.b.iniDir : fs::path(temp);
  if (auto found = platform::ResolveCaseInsensitive(d.outDir)) d.outDir = *found;
  return true;
}

// Textures of [Terrain Textures], each with its own section.
bool ReadTerrainTextures(const IniText& ini, Description& d, std::string* why) {
  for (const std::string& entry : Numbered(ini.Find("Terrain Textures"))) {
    // The part before the first comma is the file, and also the name of the section with its
    // settings. Without a comma find gives npos and substr takes the whole entry.
    const std::string file = Trim(entry.substr(0, entry.find(',')));
    if (file.empty()) continue;
    if (!d.b.AddTexture(file, ini.Find(file))) return *why = d.b.error, false;
  }
  return true;
}

// Panorama images, bowl and dummy textures, and the panorama's shape.
bool ReadPanorama(const IniText& ini, Description& d, std::string* why) {
  const IniSection* pano = ini.Find("panorama");
  // A library without a panorama is valid and gets no pan blocks.
  if (!pano) return true;
  std::vector<std::string> names = Numbered(pano);
  // NumTextures can shorten the list but not lengthen it.
  if (const std::string* n = pano->Get("NumTextures"))
    if (auto v = ToInt(*n); v && *v >= 0 && static_cast<size_t>(*v) < names.size()) names.resize(static_cast<size_t>(*v));
  for (const std::string& n : names) {
    // An image already listed is reused together with its terrain data. A new one is added without
    // a section and is then the last texture, hence size() - 1.
    int i = d.b.FindTexture(n);
    if (i < 0) {
      if (!d.b.AddTexture(n, nullptr)) return *why = d.b.error, false;
      i = static_cast<int>(d.b.textures.size() - 1);
    }
    d.panTextures.push_back(i);
  }
  // These two textures just have to be in the library. No number is kept for them, and they do not
  // become panels of the panorama.
  for (const char* key : {"BowlTexture", "DummyTexture"})
    if (const std::string* n = pano->Get(key); n && !n->empty() && d.b.FindTexture(*n) < 0)
      if (!d.b.AddTexture(*n, nullptr)) return *why = d.b.error, false;
  // An unreadable Height keeps the default of 12000, while the other three fall back to 0. An
  // aspect of 0 makes AddPanBlocks measure the image.
  if (const std::string* v = pano->Get("Height")) d.height = static_cast<float>(ToFloat(*v).value_or(d.height));
  if (const std::string* v = pano->Get("YShift")) d.yShift = static_cast<float>(ToFloat(*v).value_or(0));
  if (const std::string* v = pano->Get("Bearing")) d.bearing = static_cast<float>(ToFloat(*v).value_or(0));
  if (const std::string* v = pano->Get("AspectRatio")) d.aspect = static_cast<float>(ToFloat(*v).value_or(0));
  return true;
}

// Sounds: [Sound<i>] sections in number order.
bool ReadSounds(const IniText& ini, Description& d, std::string* why) {
  // The map puts Sound2 before Sound10. emplace keeps the first of two sections with the same
  // number, and a section such as [Sounds] drops out because "s" is no number. The pointers refer
  // into ini, which outlives the map.
  std::map<long long, const IniSection*> soundSections;
  for (const IniSection& s : ini.sections)
    if (s.name.size() > 5 && strncasecmp(s.name.c_str(), "Sound", 5) == 0)
      if (auto n = ToInt(s.name.substr(5)); n && *n >= 0) soundSections.emplace(*n, &s);
  // Sounds are stored by position, so [Sound1] and [Sound5] alone become 0 and 1.
  for (const auto& [n, s] : soundSections) {
    const std::string* file = s->Get("Name");
    if (!file) return *why = "sound section " + s->name + " names no file", false;
    const std::string path = ResolveName(d.b.iniDir, *file);
    std::string reason;
    auto bytes = ReadNamedFile(d.b.iniDir, path, &reason);
    if (!bytes) return *why = "sound: " + reason, false;
    d.sounds.push_back(std::move(*bytes));
    const std::string* desc = s->Get("Description");
    d.soundDescriptions.push_back(desc ? *desc : std::string());
  }
  return true;
}

// The data objects of the file, by kind, numbered as the writer holds them;
// kNoObject leaves its descriptor empty (size 0: no object).
constexpr size_t kNoObject = static_cast<size_t>(-1);
// In billboards, names, textureData and infos, entry i belongs to texture i. soundData and
// soundInfos are matched in the same way.
struct Objects {
  std::vector<size_t> billboards, names, textureData, infos, pans, lies, soundData, soundInfos;
};

// Per texture: its billboard object, file name, file bytes and info record.
void AddTextureObjects(const Description& d, formats::ContainerWriter& f, Objects& o) {
  for (size_t i = 0; i < d.b.textures.size(); ++i) {
    const Texture& t = d.b.textures[i];
    // The billboard is a unit quad standing on y = 0 and centred on x = 0.
    const float quad[4][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
    o.billboards.push_back(f.AddObject(QuadObject(fs::path(t.name).filename().c_str(), static_cast<int>(i), quad)));
    const std::string base = fs::path(t.name).filename().string();
    o.names.push_back(f.AddObject(std::vector<uint8_t>(base.c_str(), base.c_str() + base.size() + 1)));
    // The bytes are copied, not moved, because AddPanBlocks still measures the images. A missing
    // texture keeps its place with kNoObject, so the numbers after it do not shift.
    o.textureData.push_back(t.missing ? kNoObject : f.AddObject(t.bytes));
    o.infos.push_back(f.AddObject(InfoRecord(t.description)));
  }
}

// One pan block per panorama image: panels of a cylinder around the course.
void AddPanBlocks(const Description& d, formats::ContainerWriter& f, Objects& o) {
  const size_t P = d.panTextures.size();
  for (size_t j = 0; j < P; ++j) {
    // The aspect is height over width. When the description gives none it comes from the image, or
    // is 1 if the image cannot be measured; an image of 512 x 256 has 0.5 and a panel twice as
    // wide as high.
    float a = d.aspect;
    int w = 0, h = 0;
    if (a <= 0)
      a = ImageSize(d.b.textures[static_cast<size_t>(d.panTextures[j])].bytes, &w, &h) ? float(h) / float(w) : 1.f;
    const float width = d.height / a;
    // The circle is as long as P panels of this width side by side. Eight images with height 12000
    // and aspect 1 give 8 * 12000 / (2 * pi), a radius of about 15279.
    const double radius = static_cast<double>(P) * width / (2 * kPi);
    // Panel j covers the arc from j / P to (j + 1) / P of a full turn, shifted by the bearing.
    // Since sin gives x and cos gives z, 0 degrees points along +z and 90 along +x. With eight
    // panels and no bearing, panel 2 runs from 90 to 135 degrees.
    const double a0 = (d.bearing + 360.0 * static_cast<double>(j) / static_cast<double>(P)) * kPi / 180;
    const double a1 = (d.bearing + 360.0 * static_cast<double>(j + 1) / static_cast<double>(P)) * kPi / 180;
    const float x0 = static_cast<float>(radius * std::sin(a0)), z0 = static_cast<float>(radius * std::cos(a0));
    const float x1 = static_cast<float>(radius * std::sin(a1)), z1 = static_cast<float>(radius * std::cos(a1));
    const float y0 = d.yShift, y1 = d.yShift + d.height;
    const float quad[4][3] = {{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}};
    o.pans.push_back(f.AddObject(QuadObject(("pan " + std::to_string(j)).c_str(), d.panTextures[j], quad)));
  }
}

// Lie indicators, then per sound its WAV bytes and info record.
void AddLieAndSoundObjects(Description& d, formats::ContainerWriter& f, Objects& o) {
  // The bytes are handed over to the writer, so the entries of lieData and sounds must not be read
  // after this. The header takes its counts from Objects instead.
  for (auto& l : d.b.lieData) o.lies.push_back(f.AddObject(std::move(l)));
  for (size_t i = 0; i < d.sounds.size(); ++i) {
    o.soundData.push_back(f.AddObject(std::move(d.sounds[i])));
    o.soundInfos.push_back(f.AddObject(InfoRecord(d.soundDescriptions[i])));
  }
}

// A table of descriptors naming the objects, its offset in the slot; an
// empty list leaves the slot 0 unless the table is always present.
void WriteTable(formats::ContainerWriter& f, uint32_t slot, const std::vector<size_t>& objects,
                bool alwaysPresent = false) {
  uint32_t at = 0;
  if (alwaysPresent || !objects.empty()) {
    // Descriptors are 19 bytes, so number 3 is at at + 57. They start zeroed, and one skipped for
    // kNoObject stays that way.
    at = f.AppendZero(19 * objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i] != kNoObject) f.NameObject(at + 19 * static_cast<uint32_t>(i), objects[i]);
  }
  f.SetSlot(slot, at);
}

// First descriptor run: objects of three sizes, texture names, textures,
// pan blocks, texture infos, sound infos, lie indicators.
void WriteFirstRun(formats::ContainerWriter& f, const Objects& o) {
  // The three object tables name the same billboards, so a billboard is stored once and reached
  // through three descriptors. The large-object slot is set even without textures and so marks
  // where the run starts.
  WriteTable(f, kSlotLargeObjects, o.billboards, true);
  WriteTable(f, kSlotSmallObjects, o.billboards);
  WriteTable(f, kSlotMediumObjects, o.billboards);
  WriteTable(f, kSlotTextureNames, o.names);
  WriteTable(f, kSlotTextures, o.textureData);
  WriteTable(f, kSlotPanBlocks, o.pans);
  WriteTable(f, kSlotTextureInfos, o.infos);
  WriteTable(f, kSlotSoundInfos, o.soundInfos);
  WriteTable(f, kSlotLieIndicators, o.lies);
}

// Second run: no surface structures, the sounds; it ends at the empty
// grass-effect table.
void WriteSecondRun(formats::ContainerWriter& f, const Objects& o) {
  // Nothing is appended for this slot, so it has the same offset as a sound table that follows.
  f.SetSlot(kSlotSurfStructs, f.Size());
  WriteTable(f, kSlotSounds, o.soundData);
  f.SetSlot(kSlotGrassEffects, f.Size());
}

// Terrain sections, one per texture (their columns follow the walk's end);
// without textures the slot meets the second run.
void WriteTerrainSections(formats::ContainerWriter& f, const std::vector<Texture>& textures, uint32_t table) {
  // This reads the slot that WriteSecondRun sets, so it has to run after it. It replaces the 0
  // stored when the sections were reserved.
  if (textures.empty()) f.SetSlot(kSlotTerrainSections, f.Header().Slot(kSlotSurfStructs));
  for (size_t i = 0; i < textures.size(); ++i) {
    const Texture& t = textures[i];
    tagTerrainInfoSection s;
    std::memset(&s, 0, sizeof s);
    s.grassEffect = -1;
    s.renderProps = t.renderProps;
    // The default sound is that of the first column, or 0 when that column has none.
    s.defaultSound = t.columns.empty() || t.columns[0].sound < 0 ? 0 : t.columns[0].sound;
    s.numSubTerrains = static_cast<int16_t>(t.columns.size());
    // Columns are 68 bytes and go to the end of the block, behind the tables, so two columns add
    // 136 bytes. The 83-byte section was reserved earlier and is filled in now that their offset
    // is known.
    s.columns = static_cast<int32_t>(f.Append(t.columns.data(), 68 * t.columns.size()));
    f.Put(table + 83 * static_cast<uint32_t>(i), s);
  }
}

// The terrain-type table: for each type the first texture whose
// description (blanks removed) or file base name is the type's name, else
// the first whose first column carries the type's flag, else 0.
void WriteTerrainTypes(tagCourse& h, const std::vector<Texture>& textures) {
  // A zero marks a type without a flag, which can be matched by name alone.
  const uint32_t typeFlags[TT_COUNT] = {kTerrainGreen, kTerrainFringe, kTerrainFairway, kTerrainRough,
                                        kTerrainWeedRough, kTerrainBunkerSand, 0, 0, 0, kTerrainTeeBox, 0, 0};
  const size_t T = textures.size();
  for (int type = 0; type < TT_COUNT; ++type) {
    int found = -1;
    for (size_t i = 0; i < T && found < 0; ++i) {
      // Names are tried over the whole list before flags, so a later texture with the right name
      // beats an earlier one with the right flag. A description "Tee Box" is compared as "TeeBox".
      std::string d = textures[i].description;
      d.erase(std::remove(d.begin(), d.end(), ' '), d.end());
      if (GetTextureType(d.c_str()) == type || GetTextureType(fs::path(textures[i].name).stem().c_str()) == type)
        found = static_cast<int>(i);
    }
    for (size_t i = 0; i < T && found < 0 && typeFlags[type]; ++i)
      if (!textures[i].columns.empty() && (textures[i].columns[0].infoFlags & typeFlags[type]))
        found = static_cast<int>(i);
    // The number fits a byte because BuildLibrary allows at most 255 textures, numbered 0 to 254.
    h.textureTypes[type] = static_cast<uint8_t>(found < 0 ? 0 : found);
  }
}

void WriteHeaderRecord(tagCourse& h, const Description& d, const Objects& o) {
  const size_t T = d.b.textures.size();
  h.version = 1;
  h.SetId(d.id);
  std::strncpy(h.name, d.name.c_str(), sizeof h.name - 1);
  // One billboard was made per texture, so the object count equals the texture count.
  h.numObjects = static_cast<int16_t>(T);
  h.numTextures = static_cast<int16_t>(T);
  h.numTerrainSections = static_cast<int16_t>(T);
  h.numPanBlocks = static_cast<int16_t>(o.pans.size());
  h.numLies = static_cast<int16_t>(o.lies.size());
  h.numSounds = static_cast<int16_t>(o.soundData.size());
}

// The catalogue entry Libraries\{GUID} with the library's name and file.
bool Register(const Description& d, const std::string& file, std::string* why) {
  const std::string key = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, d.id);
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, key.c_str());
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.c_str(), t.c_str() + t.size() + 1); };
  // Both values in one rewrite: the entry is complete or has none.
  const std::vector<platform::RegistryValue> values = {{formats::kCatalogueName, platform::REG_SZ, text(d.name)},
                                                       {formats::kCatalogueFilename, platform::REG_SZ, text(file)}};
  // A key that could not be created is reported as a refused access.
  const long rc = entry.DoesKeyExist() ? platform::RegSetValues(entry.GetKey(), values) : platform::ERROR_ACCESS_DENIED;
  if (rc != platform::ERROR_SUCCESS)
    return *why = "cannot register the library under " + key + ": " + platform::RegistryErrorText(rc), false;
  return true;
}

// Lays out and writes the library file; answers its path.
bool WriteLibraryFile(Description& d, fs::path* written, std::string* why) {
  formats::ContainerWriter f;
  Objects o;
  // Objects go in before the tables, which refer to them by the numbers AddObject answers.
  AddTextureObjects(d, f, o);
  AddPanBlocks(d, f, o);
  AddLieAndSoundObjects(d, f, o);
  WriteFirstRun(f, o);
  const size_t T = d.b.textures.size();
  // Space for the sections is claimed between the two runs, and WriteTerrainSections fills it
  // later, when the columns can be appended behind the second run.
  const uint32_t sections = f.AppendZero(83 * T);
  f.SetSlot(kSlotTerrainSections, T ? sections : 0);
  WriteSecondRun(f, o);
  WriteTerrainSections(f, d.b.textures, sections);
  WriteTerrainTypes(f.Header(), d.b.textures);
  WriteHeaderRecord(f.Header(), d, o);
  // A size limit is reported here, before the folder or the file is created.
  switch (f.Finish()) {
    case formats::ContainerWriter::Status::kHeaderBlockTooLarge:
      return *why = "header block too large", false;
    case formats::ContainerWriter::Status::kFileTooLarge:
      return *why = "library file too large", false;
    case formats::ContainerWriter::Status::kOk:
      break;
  }
  // A failure to create the folder is left for the write below to report.
  std::error_code ec;
  fs::create_directories(d.outDir, ec);
  *written = d.outDir / (SafeFileName(d.name) + ".lib");
  if (!f.Write(written->string())) return *why = "cannot write " + written->string(), false;
  return true;
}

}  // namespace

LibraryBuildResult BuildLibrary(const std::string& iniPath) {
  LibraryBuildResult result;
  const auto iniFile = platform::ResolveCaseInsensitive(iniPath);
  const auto text = iniFile ? platform::ReadTextFile(*iniFile) : std::nullopt;
  if (!text) {
    result.error = "cannot read the library description " + iniPath;
    return result;
  }
  const IniText ini = platform::ParseIni(*text);
  Description d;
  d.b.iniDir = iniFile->parent_path();
  // A bare file name has an empty parent path, which means the current folder.
  if (d.b.iniDir.empty()) d.b.iniDir = ".";
  // The chain stops at the first reader that fails, and that reader has already set the error
  // text.
  if (!ReadMisc(ini, *iniFile, d, &result.error) || !ReadTerrainTextures(ini, d, &result.error) ||
      !ReadPanorama(ini, d, &result.error) || !ReadSounds(ini, d, &result.error))
    return result;
  // The limits come from the fields: texture and lie numbers are stored in one byte, and the sound
  // count in a signed 16-bit number.
  if (d.b.textures.size() > 255 || d.sounds.size() > 32767 || d.b.lieData.size() > 255) {
    result.error = "too many textures, sounds or lie indicators for one library";
    return result;
  }
  fs::path file;
  // The file is written first, so a failed write leaves the catalogue untouched. If registering
  // fails, the written file stays on disk.
  if (!WriteLibraryFile(d, &file, &result.error) || !Register(d, file.string(), &result.error)) return result;
  result.ok = true;
  result.libraryPath = file.string();
  // Missing textures do not make the build fail; they are passed on for the caller to report.
  result.missingTextures = d.b.missingTextures;
  return result;
}

int QuarrinMain(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: Quarrin <library description>\n");
    return 1;
  }
  const LibraryBuildResult r = BuildLibrary(argv[1]);
  if (!r.ok) {
    std::fprintf(stderr, "Quarrin: %s\n", r.error.c_str());
    return 1;
  }
  // These are warnings, and the exit code stays 0.
  for (const std::string& name : r.missingTextures)
    std::fprintf(stderr, "Quarrin: texture %s is missing; the library holds it without an image\n", name.c_str());
  return 0;
}
