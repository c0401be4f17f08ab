// Writes the seed corpus of every fuzz target: files of a synthetic old
// course, a library and a course built from it, and small inputs from the
// test builders, each in the folder named after its target.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/driver/driver.h"
#include "emitter/signer.h"
#include "formats/archive/codecs.h"
#include "formats/font/glyph_font_file.h"
#include "outside/compiler/compiler.h"
#include "outside/utils/guid_utils.h"
#include "outside/quarrin/library_builder.h"
#include "platform/registry_values.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"
#include "testsupport/old_course_maker.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using Bytes = std::vector<uint8_t>;

namespace {

// Set by main before the first Seed call, since the seed paths are built on it.
fs::path g_out;
// Cleared on a failure and never set again; main turns it into the exit code, so one bad seed does
// not stop the others from being written.
bool g_ok = true;

// The folder is made on demand, so a new target needs no setup elsewhere. Target and name together
// form the path: two seeds that share both would end up in the same file.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_out / target);
  if (!testsupport::WriteFile(g_out / target / name, bytes)) {
    std::fprintf(stderr, "make-fuzz-corpus: cannot write %s/%s\n", target.c_str(), name.c_str());
    g_ok = false;
  }
}
// Stores the characters as they are, without a terminating zero. String literals passed as the
// third argument also arrive here.
void Seed(const std::string& target, const std::string& name, const std::string& text) {
  Seed(target, name, Bytes(text.begin(), text.end()));
}
// The head is passed as a literal and becomes a std::string, which ends at the first zero byte, so
// a leading byte of 0 could not be given this way.
Bytes Cat(const std::string& head, const Bytes& rest) {
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Falls back to the input when it reports no positive size or when the decoder's result differs
// from that size. Files that are not packed therefore pass through unchanged, and a partly decoded
// buffer is never returned.
Bytes Unpacked(const Bytes& packed) {
  const int size = formats::UnpackedSize(packed.data(), packed.size());
  if (size <= 0) return packed;
  Bytes out(static_cast<size_t>(size));
  if (formats::UnpackData(packed.data(), packed.size(), out.data(), out.size()) != size) return packed;
  return out;
}

// The old course's own files.
void OldCourseSeeds(const fs::path& course) {
  const std::string dat = testsupport::ReadText(course / "Course.dat");
  const std::string card = testsupport::ReadText(course / "scrcard.asc");
  Seed("fuzz_course_dat", "Course.dat", dat);
  Seed("fuzz_scrcard", "scrcard.asc", card);
  Seed("fuzz_text_file", "course-dat", Cat("\x10", Bytes(dat.begin(), dat.end())));
  Seed("fuzz_text_file", "scrcard", Cat("\x05", Bytes(card.begin(), card.end())));
  for (const auto& entry : fs::directory_iterator(course)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    const Bytes bytes = ReadBytes(entry.path());
    if (ext == ".viv")
      for (const char* t : {"fuzz_archive", "fuzz_unpack"}) Seed(t, name, bytes);
    // Two holes are enough for the corpus; the same bytes serve as a hole file and as an archive.
    if (ext == ".hbf" && (name == "H01.hbf" || name == "H02.hbf")) {
      Seed("fuzz_hole", name, bytes);
      Seed("fuzz_archive", name, bytes);
    }
    if (ext == ".hnf" && (name == "H01.hnf" || name == "H02.hnf")) {
      // The decoder targets get the bytes as stored, while the two text targets below get them
      // unpacked, because they would otherwise start from packed data instead of script text.
      for (const char* t : {"fuzz_unpack", "fuzz_lz", "fuzz_huffman", "fuzz_bytepair", "fuzz_runnibble"})
        Seed(t, name, bytes);
      Seed("fuzz_hole_script", name, Unpacked(bytes));
      Seed("fuzz_text_file", name, Cat("\x20", Unpacked(bytes)));
    }
  }
}

// A library built from a description of the conversion program's form, and
// a compiled course that uses it.
void LibraryAndCourseSeeds(const fs::path& root) {
  // Has to stay alive until the end of the function: the compiler is told the library only by its
  // GUID, not by its path, so the build and the compile must share one registry.
  testsupport::ScopedRegistry registry(root / "registry");
  const fs::path work = root / "work";
  fs::create_directories(work);
  std::string dds(192, 'd');
  dds.replace(0, 4, "DDS ");
  dds[12] = 8, dds[16] = 8;
  // 4 x 4 pixels of 24 bits are 48 bytes.
  const Bytes tga = testsupport::images::Tga(2, 4, 4, 24, Bytes(48, 0x40));
  // The inputs must be on disk before BuildLibrary runs, as the description refers to them by
  // name.
  if (!testsupport::WriteFile(work / "oak.dds", dds) || !testsupport::WriteFile(work / "FWY_texture.bmp", tga) ||
      !testsupport::WriteFile(work / "pan01.dds", dds))
    g_ok = false;
  holtmere::LibraryIniDescription d;
  d.textures = {{"FWY_texture.bmp", true, "coefs0=0.9, 0.9, 0.05, 0.2, 0.7, 0.7, 0.37, 0.2, 36.0, 0.2\r\nlie0=2\r\n"},
                {"oak", false, ""}};
  d.guid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
  d.name = "Seed Links 2001";
  d.temp = (root / "out").string();
  d.panoramas = {"pan01"};
  d.aspectRatio = 0.25;
  d.bowlTexture = "FWY_texture.bmp";
  d.dummyTexture = "oak";
  const std::string ini = holtmere::FormatLibraryIni(d);
  Seed("fuzz_library_description", "lib.ini", ini);
  // The added lines end in a newline, so the description still begins on a line of its own.
  Seed("fuzz_profile", "lib.ini", "misc\nGUID\n" + ini);
  // The hex escape stops after 20 because p is not a hex digit; a following digit or a letter from
  // a to f would become part of it.
  Seed("fuzz_profile_wrappers", "lib.ini", "\x20panorama\nAspectRatio\n" + ini);
  if (!testsupport::WriteFile(work / "lib.ini", ini)) g_ok = false;
  const LibraryBuildResult built = BuildLibrary((work / "lib.ini").string());
  // What follows needs the built library, so the function stops here. main still runs BuilderSeeds
  // and then returns 1.
  if (!built.ok) {
    std::fprintf(stderr, "make-fuzz-corpus: %s\n", built.error.c_str());
    g_ok = false;
    return;
  }
  const Bytes lib = ReadBytes(built.libraryPath);
  Seed("fuzz_compiler_library", "library.lib", lib);
  Seed("fuzz_course_file", "library.lib", lib);

  GUID course{}, library{};
  // Fixed bytes 0 to 15 rather than a generated GUID, so the course's identity is the same on each
  // run.
  for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&course)[i] = uint8_t(i);
  // Parsed from the description's own text, so that the compiler refers to the library just built.
  CGUIDUtils::GUIDFromString(d.guid.c_str(), &library);
  GameCompiler compiler(&course, 0.0f, 0.0f, 2000.0f, 2000.0f, "Seed Links 2001", 2000);
  compiler.AddObject(100, 0, 100, 1, &library, 100, 0, 0, 16, 16);
  D3DVERTEX vertices[3] = {};
  // With the first vertex left at the origin, this makes one flat right triangle with sides of 100
  // along x and z.
  vertices[1].x = 100;
  vertices[2].z = 100;
  int32_t indices[3] = {0, 1, 2};
  compiler.AddTerrainPolys(0, &library, 3, vertices, 1, indices);
  compiler.AddHolePar(0, 4);
  compiler.AddHoleTee(0, 0, D3DVECTOR{10, 0, 10});
  compiler.AddPanorama(&library);
  const fs::path file = root / "course.kqd";
  if (!compiler.Write(file.c_str(), nullptr)) g_ok = false;
  Seed("fuzz_course_file", "course.kqd", ReadBytes(file));
}

void BuilderSeeds() {
  namespace images = testsupport::images;
  // Each row holds two pixels of three bytes, hence 6.
  const Bytes bmp = images::Bmp(2, 2, 24, false, {}, {Bytes(6, 0x20), Bytes(6, 0x80)});
  const Bytes tga = images::Tga(2, 2, 2, 32, Bytes(16, 0x7F));
  Seed("fuzz_dib", "image.bmp", bmp);
  Seed("fuzz_dib", "image.tga", tga);
  Seed("fuzz_tga", "image.tga", tga);
  // Code 0x7D takes four bytes a pixel, so 2 x 2 needs the 16 bytes.
  const Bytes fsh = images::Fsh({{"tree", 0x7D, 2, 2, Bytes(16, 0x33)}});
  Seed("fuzz_fsh", "image.fsh", fsh);
  Seed("fuzz_tavro", "image.fsh", fsh);
  Seed("fuzz_dxt1", "block", Bytes{0x00, 0xF8, 0xE0, 0x07, 0x1B, 0x1B, 0x1B, 0x1B});
  Seed("fuzz_triangulation", "points", Bytes{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 1, 2, 3});

  Seed("fuzz_login_reply", "reply",
       "# login reply\r\nResultCode=0\r\nAuthorizationContext=abc123\r\nUser Name\tPat\r\n");
  // Content-Length matches the two bytes of the body; change them together.
  Seed("emitter_reply_fuzz", "reply", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
  Seed("emitter_config_fuzz", "config",
       "ServerAddress=127.0.0.1:80\nServerTarget=games/post\nSendStrategy=ALWAYS\nLogLevel=3\n");
  std::string signedXml = "<GAMEMESSAGE><TYPE>Score</TYPE><VALUE>72</VALUE></GAMEMESSAGE>";
  // Sign changes the string in place, so it must run before the seed is put together. The key has
  // to equal the first line of the seed, or the message would not match its signature.
  telvane::MessageSigner().Sign(signedXml, "seed-key");
  Seed("emitter_verify_fuzz", "message", "seed-key\n" + signedXml);

  // Types 1, 4 and 3 are the registry's string, 32-bit number and binary types. The string carries
  // its own terminating zero, and the number is 1 in little-endian order.
  const std::vector<platform::RegistryValue> values = {
      {"InstallDir", 1, {'/', 'o', 'p', 't', 0}}, {"Count", 4, {1, 0, 0, 0}}, {"Blob", 3, {0, 0xFF}}};
  Seed("fuzz_registry_values", "values", platform::FormatRegistryValues(values));
  // The seed name is made from the length alone: 8, 11, 10 and 38 here. An added name needs a
  // length of its own, or it would take the path of another.
  for (const char* name : {"Software", "%2Fslash%25", "%2E.hidden", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"})
    Seed("fuzz_registry_key_names", std::string("name-") + std::to_string(std::string(name).size()), name);

  formats::GlyphFontImage font;
  font.width = 4;
  font.height = 2;
  // 4 x 2 texels of two bytes. With any other length WriteGlyphFontFile returns an empty file.
  font.texels.assign(16, 0xFF);
  font.coordinates[33] = {0.25f, 0.0f, 1.0f, 1.0f};
  Seed("fuzz_glyph_font", "font.qzf", formats::WriteGlyphFontFile(font));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-corpus <folder>\n");
    return 1;
  }
  g_out = argv[1];
  testsupport::TempDir temp("make-fuzz-corpus");
  testsupport::oldcourse::OldCourseOptions options;
  options.width = 24;
  options.height = 48;
  options.imageSize = 8;
  testsupport::oldcourse::OldCourseContents contents;
  std::string error;
  // Without the old course there is nothing to seed from, so this failure ends the run at once
  // instead of only clearing g_ok.
  if (!testsupport::oldcourse::MakeOldCourse(temp.path() / "course", options, &contents, &error)) {
    std::fprintf(stderr, "make-fuzz-corpus: %s\n", error.c_str());
    return 1;
  }
  OldCourseSeeds(temp.path() / "course");
  LibraryAndCourseSeeds(temp.path());
  BuilderSeeds();
  return g_ok ? 0 : 1;
}
