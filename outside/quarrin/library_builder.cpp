#include "outside/quarrin/library_builder.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "formats/course/course_records.h"
#include "outside/utils/dib.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Trim(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  const size_t end = s.find_last_not_of(ws);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string* Get(const std::string& key) const {
    for (const auto& [k, v] : entries)
      if (SameText(k, key)) return &v;
    return nullptr;
  }
};

struct Ini {
  std::vector<Section> sections;
  const Section* Find(const std::string& name) const {
    for (const Section& s : sections)
      if (SameText(s.name, name)) return &s;
    return nullptr;
  }
};

Ini ParseIni(const std::string& text) {
  Ini ini;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      ini.sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || ini.sections.empty()) continue;
    ini.sections.back().entries.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return ini;
}

std::optional<long long> ToInt(const std::string& s) {
  long long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p == b) return std::nullopt;
  return v;
}

std::optional<double> ToFloat(const std::string& s) {
  double v = 0;
  const std::string t = Trim(s);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p == t.data()) return std::nullopt;
  return v;
}

// Numbered entries ("0=...", "1=...") of a section, in number order.
std::vector<std::string> Numbered(const Section* s) {
  std::map<long long, std::string> byNumber;
  if (s)
    for (const auto& [k, v] : s->entries)
      if (auto n = ToInt(k); n && *n >= 0 && !byNumber.count(*n)) byNumber[*n] = v;
  std::vector<std::string> out;
  for (auto& [n, v] : byNumber) out.push_back(v);
  return out;
}

// A file named by the description: '\' separators, relative names from the
// description's folder, letter case as found on disk.
std::string ResolveName(const fs::path& base, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path p(name);
  if (p.is_relative()) p = base / p;
  if (auto found = platform::ResolveCaseInsensitive(p)) return found->string();
  return p.string();
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// A poly object of one group: a quad given by its four corners.
std::vector<uint8_t> QuadObject(const char* name, int textureId, const float corners[4][3]) {
  std::vector<uint8_t> out(kPolyGroupOffset + sizeof(tagPolyGroup), 0);
  tagPolyObjectHead head;
  std::memset(&head, 0, sizeof head);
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
  std::strncpy(head.name, name, sizeof head.name - 1);
  std::memcpy(out.data(), &head, sizeof head);
  tagPolyGroup g;
  std::memset(&g, 0, sizeof g);
  g.textureId = textureId;
  g.numVertices = 4;
  g.numTriangles = 2;
  g.vertices = static_cast<int32_t>(out.size());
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
  std::memcpy(out.data() + kPolyGroupOffset, &g, sizeof g);
  return out;
}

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

struct Texture {
  std::string name;  // as the description names it
  std::string path;
  std::vector<uint8_t> bytes;
  std::string description;
  uint32_t renderProps = 0;
  std::vector<tagTerrainInfo> columns;
};

// Width and height of an image file in memory (DDS, BMP or TGA).
bool ImageSize(const std::vector<uint8_t>& b, int* w, int* h) {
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

struct Builder {
  fs::path iniDir;
  std::string error;
  std::vector<Texture> textures;
  std::vector<std::string> lieFiles;  // resolved paths, first-use order
  std::vector<std::vector<uint8_t>> lieData;

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  int LieIndex(const std::string& name) {
    const std::string path = ResolveName(iniDir, name);
    for (size_t i = 0; i < lieFiles.size(); ++i)
      if (lieFiles[i] == path) return static_cast<int>(i);
    auto bytes = ReadFileBytes(path);
    if (!bytes) {
      Fail("cannot read lie indicator " + path);
      return -1;
    }
    int w = 0, h = 0;
    if (!ImageSize(*bytes, &w, &h)) {
      Fail("lie indicator " + path + " is not an image");
      return -1;
    }
    std::vector<uint8_t> data(24 + bytes->size(), 0);
    StoreU32(data.data(), 0, static_cast<uint32_t>(bytes->size()));
    StoreI16(data.data(), 16, static_cast<int16_t>(h));
    StoreI16(data.data(), 20, static_cast<int16_t>(w));
    std::memcpy(data.data() + 24, bytes->data(), bytes->size());
    lieFiles.push_back(path);
    lieData.push_back(std::move(data));
    return static_cast<int>(lieFiles.size() - 1);
  }

  bool AddTexture(const std::string& name, const Section* section) {
    Texture t;
    t.name = name;
    t.path = ResolveName(iniDir, name);
    auto bytes = ReadFileBytes(t.path);
    if (!bytes || bytes->empty()) return Fail("cannot read texture " + t.path);
    t.bytes = std::move(*bytes);
    if (section) {
      if (const std::string* d = section->Get("Description")) t.description = *d;
      if (const std::string* r = section->Get("RenderProps"))
        t.renderProps = static_cast<uint32_t>(ToInt(*r).value_or(0));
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
        col.sound = -1;
        if (const std::string* coefs = section->Get("coefs" + n)) {
          size_t pos = 0;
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
    if (fs::path(name).has_extension() || fs::exists(path)) return -1;
    for (size_t i = 0; i < textures.size(); ++i)
      if (SameText(fs::path(textures[i].name).stem().string(), name)) return static_cast<int>(i);
    return -1;
  }
};

// Header block under construction plus the data objects after it.
struct Container {
  std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(tagCourse), 0);
  std::vector<std::vector<uint8_t>> objects;
  std::vector<std::pair<uint32_t, size_t>> pending;  // descriptor offset, object

  size_t AddObject(std::vector<uint8_t> bytes) {
    objects.push_back(std::move(bytes));
    return objects.size() - 1;
  }
  // A table of descriptors naming the given objects; answers its offset.
  uint32_t Table(const std::vector<size_t>& objs) {
    const uint32_t at = static_cast<uint32_t>(block.size());
    block.resize(block.size() + 19 * objs.size(), 0);
    for (size_t i = 0; i < objs.size(); ++i) pending.push_back({at + 19 * static_cast<uint32_t>(i), objs[i]});
    return at;
  }
  uint32_t Append(const void* p, size_t n) {
    const uint32_t at = static_cast<uint32_t>(block.size());
    Put(block, p, n);
    return at;
  }
  tagCourse& Header() { return *reinterpret_cast<tagCourse*>(block.data()); }
};

std::string SafeFileName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|' || static_cast<unsigned char>(c) < 32)
      c = '_';
  if (name.empty() || name == "." || name == "..") name = "library";
  return name;
}

}  // namespace

LibraryBuildResult BuildLibrary(const std::string& iniPath) {
  LibraryBuildResult result;
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };
  const auto iniFile = platform::ResolveCaseInsensitive(iniPath);
  const auto text = iniFile ? platform::ReadTextFile(*iniFile) : std::nullopt;
  if (!text) return fail("cannot read the library description " + iniPath);
  const Ini ini = ParseIni(*text);
  Builder b;
  b.iniDir = iniFile->parent_path();
  if (b.iniDir.empty()) b.iniDir = ".";

  const Section* misc = ini.Find("misc");
  if (!misc) return fail("the description has no [misc] section");
  platform::GUID id{};
  const std::string* guidText = misc->Get("GUID");
  if (!guidText || !CGUIDUtils::GUIDFromString(guidText->c_str(), &id))
    return fail("the [misc] section has no valid GUID");
  const std::string* nameText = misc->Get("name");
  const std::string name = nameText && !nameText->empty() ? *nameText : iniFile->stem().string();
  std::string temp = misc->Get("temp") ? *misc->Get("temp") : std::string();
  std::replace(temp.begin(), temp.end(), '\\', '/');
  fs::path outDir = temp.empty() ? b.iniDir : fs::path(temp);
  if (auto found = platform::ResolveCaseInsensitive(outDir)) outDir = *found;

  // Textures of [Terrain Textures], each with its own section.
  for (const std::string& entry : Numbered(ini.Find("Terrain Textures"))) {
    const std::string file = Trim(entry.substr(0, entry.find(',')));
    if (file.empty()) continue;
    if (!b.AddTexture(file, ini.Find(file))) return fail(b.error);
  }
  // Panorama images, bowl and dummy textures.
  const Section* pano = ini.Find("panorama");
  std::vector<int> panTextures;
  float height = 12000.f, yShift = 0.f, bearing = 0.f, aspect = 0.f;
  if (pano) {
    std::vector<std::string> names = Numbered(pano);
    if (const std::string* n = pano->Get("NumTextures"))
      if (auto v = ToInt(*n); v && *v >= 0 && static_cast<size_t>(*v) < names.size()) names.resize(static_cast<size_t>(*v));
    for (const std::string& n : names) {
      int i = b.FindTexture(n);
      if (i < 0) {
        if (!b.AddTexture(n, nullptr)) return fail(b.error);
        i = static_cast<int>(b.textures.size() - 1);
      }
      panTextures.push_back(i);
    }
    for (const char* key : {"BowlTexture", "DummyTexture"})
      if (const std::string* n = pano->Get(key); n && !n->empty() && b.FindTexture(*n) < 0)
        if (!b.AddTexture(*n, nullptr)) return fail(b.error);
    if (const std::string* v = pano->Get("Height")) height = static_cast<float>(ToFloat(*v).value_or(height));
    if (const std::string* v = pano->Get("YShift")) yShift = static_cast<float>(ToFloat(*v).value_or(0));
    if (const std::string* v = pano->Get("Bearing")) bearing = static_cast<float>(ToFloat(*v).value_or(0));
    if (const std::string* v = pano->Get("AspectRatio")) aspect = static_cast<float>(ToFloat(*v).value_or(0));
  }
  // Sounds: [Sound<i>] sections in number order.
  std::map<long long, const Section*> soundSections;
  for (const Section& s : ini.sections)
    if (s.name.size() > 5 && strncasecmp(s.name.c_str(), "Sound", 5) == 0)
      if (auto n = ToInt(s.name.substr(5)); n && *n >= 0) soundSections.emplace(*n, &s);
  std::vector<std::vector<uint8_t>> sounds;
  std::vector<std::string> soundDescriptions;
  for (const auto& [n, s] : soundSections) {
    const std::string* file = s->Get("Name");
    if (!file) return fail("sound section " + s->name + " names no file");
    const std::string path = ResolveName(b.iniDir, *file);
    auto bytes = ReadFileBytes(path);
    if (!bytes) return fail("cannot read sound " + path);
    sounds.push_back(std::move(*bytes));
    const std::string* d = s->Get("Description");
    soundDescriptions.push_back(d ? *d : std::string());
  }

  const size_t T = b.textures.size();
  if (T > 255 || sounds.size() > 32767 || b.lieData.size() > 255)
    return fail("too many textures, sounds or lie indicators for one library");

  Container c;
  // Data objects.
  std::vector<size_t> billboards, names, textureData, infos, pans, lies, soundData, soundInfos;
  for (size_t i = 0; i < T; ++i) {
    const Texture& t = b.textures[i];
    const float quad[4][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {-0.5f, 1, 0}};
    billboards.push_back(c.AddObject(QuadObject(fs::path(t.name).filename().c_str(), static_cast<int>(i), quad)));
    const std::string base = fs::path(t.name).filename().string();
    names.push_back(c.AddObject(std::vector<uint8_t>(base.c_str(), base.c_str() + base.size() + 1)));
    textureData.push_back(c.AddObject(t.bytes));
    infos.push_back(c.AddObject(InfoRecord(t.description)));
  }
  const size_t P = panTextures.size();
  for (size_t j = 0; j < P; ++j) {
    float a = aspect;
    int w = 0, h = 0;
    if (a <= 0) a = ImageSize(b.textures[static_cast<size_t>(panTextures[j])].bytes, &w, &h) ? float(h) / float(w) : 1.f;
    const float width = height / a;
    const double radius = static_cast<double>(P) * width / (2 * kPi);
    const double a0 = (bearing + 360.0 * static_cast<double>(j) / static_cast<double>(P)) * kPi / 180;
    const double a1 = (bearing + 360.0 * static_cast<double>(j + 1) / static_cast<double>(P)) * kPi / 180;
    const float x0 = static_cast<float>(radius * std::sin(a0)), z0 = static_cast<float>(radius * std::cos(a0));
    const float x1 = static_cast<float>(radius * std::sin(a1)), z1 = static_cast<float>(radius * std::cos(a1));
    const float quad[4][3] = {{x0, yShift, z0}, {x1, yShift, z1}, {x1, yShift + height, z1}, {x0, yShift + height, z0}};
    pans.push_back(c.AddObject(QuadObject(("pan " + std::to_string(j)).c_str(), panTextures[j], quad)));
  }
  for (auto& l : b.lieData) lies.push_back(c.AddObject(std::move(l)));
  for (size_t i = 0; i < sounds.size(); ++i) {
    soundData.push_back(c.AddObject(std::move(sounds[i])));
    soundInfos.push_back(c.AddObject(InfoRecord(soundDescriptions[i])));
  }

  // Header block: first run, terrain sections, second run.
  {
    const uint32_t at = c.Table(billboards);
    c.Header().SetSlot(kSlotLargeObjects, at);
  }
  {
    const uint32_t at = T ? c.Table(billboards) : 0;
    c.Header().SetSlot(kSlotSmallObjects, at);
  }
  {
    const uint32_t at = T ? c.Table(billboards) : 0;
    c.Header().SetSlot(kSlotMediumObjects, at);
  }
  {
    const uint32_t at = T ? c.Table(names) : 0;
    c.Header().SetSlot(kSlotTextureNames, at);
  }
  {
    const uint32_t at = T ? c.Table(textureData) : 0;
    c.Header().SetSlot(kSlotTextures, at);
  }
  {
    const uint32_t at = P ? c.Table(pans) : 0;
    c.Header().SetSlot(kSlotPanBlocks, at);
  }
  {
    const uint32_t at = T ? c.Table(infos) : 0;
    c.Header().SetSlot(kSlotTextureInfos, at);
  }
  {
    const uint32_t at = soundInfos.empty() ? 0 : c.Table(soundInfos);
    c.Header().SetSlot(kSlotSoundInfos, at);
  }
  {
    const uint32_t at = lies.empty() ? 0 : c.Table(lies);
    c.Header().SetSlot(kSlotLieIndicators, at);
  }
  const uint32_t sections = static_cast<uint32_t>(c.block.size());
  c.block.resize(c.block.size() + 83 * T, 0);
  c.Header().SetSlot(kSlotTerrainSections, T ? sections : 0);
  {
    const uint32_t at = static_cast<uint32_t>(c.block.size());
    c.Header().SetSlot(kSlotSurfStructs, at);
  }
  {
    const uint32_t at = soundData.empty() ? 0 : c.Table(soundData);
    c.Header().SetSlot(kSlotSounds, at);
  }
  {
    const uint32_t at = static_cast<uint32_t>(c.block.size());
    c.Header().SetSlot(kSlotGrassEffects, at);
  }
  if (!T) c.Header().SetSlot(kSlotTerrainSections, c.Header().Slot(kSlotSurfStructs));
  for (size_t i = 0; i < T; ++i) {
    const Texture& t = b.textures[i];
    tagTerrainInfoSection s;
    std::memset(&s, 0, sizeof s);
    s.grassEffect = -1;
    s.renderProps = t.renderProps;
    s.defaultSound = t.columns.empty() || t.columns[0].sound < 0 ? 0 : t.columns[0].sound;
    s.numSubTerrains = static_cast<int16_t>(t.columns.size());
    s.columns = static_cast<int32_t>(c.Append(t.columns.data(), 68 * t.columns.size()));
    std::memcpy(c.block.data() + sections + 83 * i, &s, sizeof s);
  }

  // Terrain-type table.
  uint8_t types[TT_COUNT] = {};
  const uint32_t typeFlags[TT_COUNT] = {kTerrainGreen, kTerrainFringe, kTerrainFairway, kTerrainRough,
                                        kTerrainWeedRough, kTerrainBunkerSand, 0, 0, 0, kTerrainTeeBox, 0, 0};
  for (int type = 0; type < TT_COUNT; ++type) {
    int found = -1;
    for (size_t i = 0; i < T && found < 0; ++i) {
      std::string d = b.textures[i].description;
      d.erase(std::remove(d.begin(), d.end(), ' '), d.end());
      if (GetTextureType(d.c_str()) == type ||
          GetTextureType(fs::path(b.textures[i].name).stem().c_str()) == type)
        found = static_cast<int>(i);
    }
    for (size_t i = 0; i < T && found < 0 && typeFlags[type]; ++i)
      if (!b.textures[i].columns.empty() && (b.textures[i].columns[0].infoFlags & typeFlags[type]))
        found = static_cast<int>(i);
    types[type] = static_cast<uint8_t>(found < 0 ? 0 : found);
  }

  tagCourse& h = c.Header();
  h.version = 1;
  h.SetId(id);
  std::strncpy(h.name, name.c_str(), sizeof h.name - 1);
  h.numObjects = static_cast<int16_t>(T);
  h.numTextures = static_cast<int16_t>(T);
  h.numTerrainSections = static_cast<int16_t>(T);
  h.numPanBlocks = static_cast<int16_t>(P);
  h.numLies = static_cast<int16_t>(lies.size());
  h.numSounds = static_cast<int16_t>(soundData.size());
  std::memcpy(h.textureTypes, types, sizeof types);
  if (c.block.size() > 0x40000000u) return fail("header block too large");

  // Data objects after the header block.
  const uint32_t headerSize = static_cast<uint32_t>(c.block.size());
  std::vector<uint64_t> offsets;
  uint64_t at = headerSize;
  for (const auto& o : c.objects) {
    offsets.push_back(at);
    at += o.size();
  }
  if (at > 0x7FFFFFFFu) return fail("library file too large");
  for (const auto& [descAt, obj] : c.pending) {
    tagDescriptor d;
    d.SetLocations(static_cast<int>(offsets[obj]));
    d.memory = 0;
    d.SetSize(static_cast<int>(c.objects[obj].size()));
    std::memcpy(c.block.data() + descAt, &d, sizeof d);
  }
  tagCourse& hdr = c.Header();
  hdr.headerSize = static_cast<int32_t>(headerSize);
  hdr.swapSize = static_cast<int32_t>(at - headerSize);
  hdr.checksum = hdr.ComputeCRC(0);

  std::error_code ec;
  fs::create_directories(outDir, ec);
  const fs::path out = outDir / (SafeFileName(name) + ".lib");
  const fs::path part = out.string() + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(c.block.data()), static_cast<std::streamsize>(c.block.size()));
    for (const auto& o : c.objects) f.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    f.close();
    if (!f) {
      fs::remove(part, ec);
      return fail("cannot write " + out.string());
    }
  }
  fs::rename(part, out, ec);
  if (ec) {
    fs::remove(part, ec);
    return fail("cannot write " + out.string());
  }

  // Catalogue entry.
  const std::string key = std::string(GetProductKey()) + "\\Libraries\\" + CGUIDUtils::StringFromGUID(id);
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, key.c_str());
  const std::string file = out.string();
  if (!entry.DoesKeyExist() ||
      !entry.SetValue("Name", reinterpret_cast<const unsigned char*>(name.c_str()),
                      static_cast<unsigned long>(name.size() + 1), platform::REG_SZ) ||
      !entry.SetValue("Filename", reinterpret_cast<const unsigned char*>(file.c_str()),
                      static_cast<unsigned long>(file.size() + 1), platform::REG_SZ))
    return fail("cannot register the library under " + key);
  result.ok = true;
  result.libraryPath = file;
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
  return 0;
}
