/*
 * Writes small library descriptions with made-up textures, sounds and lie indicators into a
 * temporary folder, builds them and reads the library file back. The first test follows the whole
 * chain: it starts the real program as a child process, finds the library through the registry,
 * reads it both at raw offsets and through CourseHeaderBlock, then compiles a course that refers
 * to it. The other tests vary the description: an older layout, names without extension, missing
 * textures, broken input and file names that lead out of the folder. The failure tests end by
 * checking that no registry key appeared, which depends on the fixture giving each test its own
 * registry.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "formats/course/header_block.h"
#include "outside/compiler/compiler.h"
#include "outside/quarrin/library_builder.h"
#include "outside/utils/dib.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/process.h"
#include "testsupport/container_layout.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using formats::CourseHeaderBlock;
using testsupport::ReadBytes;
using testsupport::WriteFile;

// GoogleTest constructs a new fixture object for each test, so files and registry keys left by one
// test are not seen by the next, although they all use the same GUID.
class QuarrinTest : public ::testing::Test {
 protected:
  // Creates the source folder only. The first two tests name output folders that do not exist yet,
  // so the builder has to create them itself.
  void SetUp() override { fs::create_directories(dir_ / "work"); }

  // A small TGA made with the utility library.
  void WriteTga(const fs::path& p, uint16_t w, uint16_t h) {
    CTarga t;
    // A failed ASSERT here returns from this helper only; the calling test is marked failed but
    // runs on.
    ASSERT_TRUE(t.SetPixels(std::vector<uint32_t>(size_t(w) * h, 0x80402010u), w, h));
    ASSERT_TRUE(t.Save(p.string()));
  }
  // A DDS-looking file: only its header's size fields are read.
  std::string FakeDds(uint32_t w, uint32_t h, char fill) {
    // A 128-byte header and 64 bytes of data, 192 in all. The fill byte differs between the files
    // of a test, so comparing bytes also shows that the right file was stored. Height goes to
    // offset 12 and width to 16: FakeDds(256, 64, 'p') stores 64 first, then 256.
    std::string s(128 + 64, fill);
    std::memcpy(s.data(), "DDS ", 4);
    std::memcpy(s.data() + 12, &h, 4);
    std::memcpy(s.data() + 16, &w, 4);
    return s;
  }
  // The data object a descriptor names.
  std::vector<uint8_t> Object(const std::vector<uint8_t>& file, const tagDescriptor* d) {
    // A null descriptor is recorded as a failure but does not stop the test; it then yields an
    // empty vector, as does a range that runs past the end of the file. An empty descriptor (size
    // 0, location 0) gives an empty vector too, so callers check the size before they read fields.
    EXPECT_NE(d, nullptr);
    if (!d || d->cdLocation < 0 || size_t(d->cdLocation) + d->size > file.size()) return {};
    return std::vector<uint8_t>(file.begin() + d->cdLocation, file.begin() + d->cdLocation + d->size);
  }

  // The order of these three members matters: each initializer uses the one before it, and
  // destruction runs backwards, so the registry override ends before the folder holding its data
  // goes away.
  testsupport::TempDir folder_{"quarrin"};
  fs::path dir_ = folder_.path();
  testsupport::ScopedRegistry registry_{dir_ / "reg"};
};

const char kGuid[] = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";

TEST_F(QuarrinTest, BuildsAndRegistersTheConversionProgramsDescription) {
  const fs::path work = dir_ / "work", out = dir_ / "courses" / "Pines";
  WriteTga(work / "grn_texture.bmp", 4, 4);  // a TGA under a .bmp name: read by content
  ASSERT_TRUE(WriteFile(work / "tree1.dds", FakeDds(8, 8, 'a')));
  ASSERT_TRUE(WriteFile(work / "pano0.dds", FakeDds(256, 64, 'p')));
  ASSERT_TRUE(WriteFile(work / "pano1.dds", FakeDds(256, 64, 'q')));
  // Texture numbers follow from this text: grn_texture.bmp is 0, tree1.dds 1, pano0.dds 2 and
  // pano1.dds 3. The bowl and dummy textures are already listed and add nothing, so T is 4.
  // PANO1.DDS differs in case from the file on disk and must still be found.
  const std::string ini =
      "[Terrain Textures]\r\n0=grn_texture.bmp,-1\r\n1=tree1.dds,-1\r\n"
      "[misc]\r\nGUID=" + std::string(kGuid) + "\r\nname=Pines 2001\r\ntemp=" + out.string() + "\r\n"
      "\r\n[grn_texture.bmp]\r\nLie Text0=Green\r\n"
      "coefs0=0.975, 0.975, 0.07, 0.25, 0.7, 0.7, 0.375, 0.2, 36.0, 0.2\r\nlie0=2\r\ninfo0=4\r\nsound0=902\r\n"
      "Description=Green\r\n"
      "\r\n[tree1.dds]\r\ncoefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3\r\nlie0=11\r\n"
      "info0=4608\r\nsound0=914\r\n"
      "[panorama]\r\n0=pano0.dds\r\n1=PANO1.DDS\r\nAspectRatio=0.250000\r\nyShift=-3000\r\n"
      "BowlTexture=tree1.dds\r\nNumTextures=2\r\nDummyTexture=grn_texture.bmp\r\n";
  ASSERT_TRUE(WriteFile(work / "lib.ini", ini));

  const fs::path quarrin = QUARRIN_PATH;
  // Runs the built executable rather than BuildLibrary, so the checks below also need the child
  // process to write to the registry this test reads.
  const platform::ProcessResult run = platform::RunProcess({quarrin.string(), (work / "lib.ini").string()});
  ASSERT_TRUE(+run.started);
  ASSERT_EQ(+run.exit_code, 0);

  // Registered under Libraries\{GUID}.
  const std::string key = std::string(GetProductKey()) + "\\Libraries\\" + kGuid;
  RegEntry entry(platform::HKEY_LOCAL_MACHINE, key.c_str());
  ASSERT_TRUE(entry.DoesKeyExist());
  unsigned char buf[512] = {};
  ASSERT_GT(entry.GetValue("Name", buf, sizeof buf), 0u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Pines 2001");
  ASSERT_GT(entry.GetValue("Filename", buf, sizeof buf), 0u);
  const fs::path libFile = reinterpret_cast<char*>(buf);
  EXPECT_EQ(libFile, out / "Pines 2001.lib");

  // Opens in the reader.
  const std::vector<uint8_t> file = ReadBytes(libFile);
  CourseHeaderBlock b;
  std::string why;
  ASSERT_EQ(testsupport::LoadAndCheckByRule(file, &b), "");
  {
    // The same file read at the format's raw offsets.
    using namespace testsupport;
    // Every descriptor reached by the reader's walk must place its object at or after the position
    // stored at offset 62 and end within the file. Location is at byte 0 of a descriptor and size
    // at byte 12.
    for (uint32_t d : WalkOfReader(b)) {
      EXPECT_GE(I32(file, d + 0), I32(file, 62));
      EXPECT_LE(static_cast<size_t>(I32(file, d + 0)) + static_cast<size_t>(I32(file, d + 12)), file.size());
      EXPECT_EQ(U32(file, d + 8), 0u);
    }
    ASSERT_EQ(I16(file, 84), 4);
    // The descriptor at 228 begins with the location of the terrain sections. Within a section the
    // int16 at 77 is the column count, 1 here because NumLies is absent, and the value at 79 is
    // the location of its columns.
    const size_t section = U32(file, 228);
    EXPECT_EQ(I16(file, section + 8), -1);
    // The section's default sound, taken from sound0 of its first column.
    EXPECT_EQ(I16(file, section + 35), 902);
    ASSERT_EQ(I16(file, section + 77), 1);
    const size_t column = U32(file, section + 79);
    float coefs[10];
    // Ten floats fill the first 40 bytes of a column, so the info flags follow at 40, the sound at
    // 44, the lie text at 46 and the lie graphic at 66.
    std::memcpy(coefs, file.data() + column, 40);
    EXPECT_FLOAT_EQ(coefs[8], 36.0f);
    EXPECT_EQ(U32(file, column + 40), 4u);
    EXPECT_EQ(I16(file, column + 44), 902);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + column + 46), "Green");
    EXPECT_EQ(file[column + 66], 2);
    // Sections are 83 bytes apart, so adding 83 reaches the section of tree1.dds, whose column
    // location is again at 79 and its flags at 40 of that column.
    EXPECT_EQ(U32(file, U32(file, section + 83 + 79) + 40), 4608u);
    // Green is matched by the Description of texture 0. No texture is named after the tee box, so
    // that type falls back to the info flags and finds 4608 on texture 1.
    EXPECT_EQ(file[780 + TT_GREEN], 0);
    EXPECT_EQ(file[780 + TT_TEEBOX], 1);
  }
  b.FixupOffsets();
  const tagCourse& h = b.Header();
  platform::GUID want;
  ASSERT_TRUE(CGUIDUtils::GUIDFromString(kGuid, &want));
  EXPECT_EQ(h.GetId(), want);
  EXPECT_STREQ(+h.name, "Pines 2001");
  // Two terrain textures plus the two panorama images.
  ASSERT_EQ(+h.numTextures, 4);
  EXPECT_EQ(+h.numObjects, 4);
  EXPECT_EQ(+h.numPanBlocks, 2);
  EXPECT_EQ(Object(file, b.TableEntry(kSlotTextures, 1)), ReadBytes(work / "tree1.dds"));
  EXPECT_EQ(Object(file, b.TableEntry(kSlotTextures, 3)), ReadBytes(work / "pano1.dds"));
  const std::vector<uint8_t> name = Object(file, b.TableEntry(kSlotTextureNames, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "grn_texture.bmp");
  // Terrain sections and columns.
  ASSERT_EQ(b.SectionCount(), 4);
  const tagTerrainInfo* green = b.Column(0, 0);
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(+green->infoFlags, 4u);
  EXPECT_EQ(+green->sound, 902);
  EXPECT_EQ(+green->lieGraphic, 2);
  EXPECT_FLOAT_EQ(+green->coefs[8], 36.0f);
  EXPECT_STREQ(+green->lieText, "Green");
  EXPECT_EQ(+b.Column(1, 0)->infoFlags, 4608u);
  EXPECT_EQ(+h.textureTypes[TT_GREEN], 0);
  EXPECT_EQ(+h.textureTypes[TT_TEEBOX], 1);  // the only texture with the tee-box flag
  // Texture info with its description; billboard object i uses texture i.
  const std::vector<uint8_t> info = Object(file, b.TableEntry(kSlotTextureInfos, 0));
  // The description text starts at byte 9 of an info object, so a shorter object must stop the
  // test before the read below.
  ASSERT_GT(info.size(), 9u);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 9), "Green");
  const std::vector<uint8_t> obj = Object(file, b.TableEntry(kSlotSmallObjects, 3));
  tagPolyGroup g;
  ASSERT_GE(obj.size(), kPolyGroupOffset + sizeof g);
  // Copied out rather than cast, because the bytes in the vector need not be aligned for
  // tagPolyGroup. One quad makes two triangles.
  std::memcpy(&g, obj.data() + kPolyGroupOffset, sizeof g);
  EXPECT_EQ(+g.textureId, 3);
  EXPECT_EQ(+g.numTriangles, 2);
  // The walk sees every table and no section.
  int walked = 0;
  for (const tagDescriptor* d = b.NextDescriptor(nullptr); d; d = b.NextDescriptor(d)) ++walked;
  // Six tables hold one entry per texture: three object sizes, names, textures and texture infos.
  // With 4 textures that is 24, plus 2 pan blocks; this description has no sounds or lie
  // indicators.
  EXPECT_EQ(walked, 4 * 6 + 2);

  // A course compiled against the registered library: its references'
  // global indices name the library's own descriptors.
  GUID course{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GameCompiler c(&course, 0, 0, 1000, 1000, "Pines 2001", 2000);
  D3DVERTEX v[3] = {{0, 0, 0, 0, 1, 0, 0, 0}, {10, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 10, 0, 1, 0, 0, 1}};
  int32_t idx[3] = {0, 1, 2};
  // The terrain polygon uses library texture 1 and is added first, which makes that texture number
  // 0 of the course, as checked below. The object added next is library object 3, a billboard
  // showing pano1.dds.
  ASSERT_EQ(c.AddTerrainPolys(1, &want, 3, v, 1, idx), COMPILER_OK);
  ASSERT_EQ(c.AddObject(5, 0, 5, 3, &want, 1, 0, 0, 8, 8), COMPILER_OK);
  c.AddPanorama(&want);
  ASSERT_TRUE(c.Write((dir_ / "Pines.kqd").c_str(), nullptr));
  CourseHeaderBlock kqd;
  ASSERT_TRUE(kqd.LoadFile((dir_ / "Pines.kqd").string(), &why)) << why;
  // Terrain, object and panorama all refer to the same GUID, so the library is listed once and
  // every reference uses library slot 0.
  EXPECT_EQ(kqd.LibraryNames(), std::vector<std::string>{"Pines 2001"});
  const tagDescriptor* tex = kqd.TableEntry(kSlotTextures, 0);
  // In a course, the size field of a library reference holds a global index instead of a byte
  // count; looked up in the library, it must lead to the very descriptor of texture 1.
  EXPECT_EQ(b.GlobalDescriptor(tex->size), b.TableEntry(kSlotTextures, 1));
  const std::vector<uint8_t> kqdFile = ReadBytes(dir_ / "Pines.kqd");
  // A copy of the library's poly object, texture ids turned into course
  // texture references, is the course's own data object.
  auto expectCopy = [&](const tagDescriptor* own, const tagDescriptor* original, int libraryTexture) {
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->LibrarySlot(), 0);
    std::vector<uint8_t> copy = Object(kqdFile, own);
    const std::vector<uint8_t> libObject = Object(file, original);
    ASSERT_EQ(copy.size(), libObject.size());
    ASSERT_GE(copy.size(), kPolyGroupOffset + sizeof(tagPolyGroup));
    tagPolyGroup grp;
    std::memcpy(&grp, copy.data() + kPolyGroupOffset, sizeof grp);
    // The id in the copy counts the course's textures, so it is followed through the course's
    // texture table to get back to the library number.
    const tagDescriptor* texture = kqd.TableEntry(kSlotTextures, grp.textureId);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->LibrarySlot(), 0);
    EXPECT_EQ(+texture->hdLocation, libraryTexture);
    EXPECT_EQ(b.GlobalDescriptor(texture->size), b.TableEntry(kSlotTextures, libraryTexture));
    // Apart from the texture id the object is the library's.
    std::memcpy(copy.data() + kPolyGroupOffset + offsetof(tagPolyGroup, textureId),
                libObject.data() + kPolyGroupOffset + offsetof(tagPolyGroup, textureId), 4);
    EXPECT_EQ(copy, libObject);
  };
  ASSERT_EQ(kqd.Header().numObjects, 1);
  // One AddObject call fills entry 0 of all three size tables, and each must remember library
  // object 3 in hdLocation.
  for (uint32_t table : {kSlotLargeObjects, kSlotSmallObjects, kSlotMediumObjects}) {
    EXPECT_EQ(+kqd.TableEntry(table, 0)->hdLocation, 3);
    expectCopy(kqd.TableEntry(table, 0), b.TableEntry(table, 3), 3);
  }
  // The pans likewise: pano0.dds and pano1.dds are library textures 2 and 3.
  ASSERT_EQ(kqd.Header().numPanBlocks, 2);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(+kqd.TableEntry(kSlotPanBlocks, j)->hdLocation, j);
    expectCopy(kqd.TableEntry(kSlotPanBlocks, j), b.TableEntry(kSlotPanBlocks, j), 2 + j);
  }
  EXPECT_EQ(kqd.Checksum(), kqd.StoredChecksum());
}

// Covers what the first description lacks: NumLies, Indicator keys, a sound section and a temp
// folder ending in a backslash. The sound is given by absolute path, which is accepted because it
// lies in the description's folder, and its name differs in case from the file.
TEST_F(QuarrinTest, ReadsThePredecessorConvertersDescription) {
  const fs::path tmp = dir_ / "work", out = dir_ / "conv";
  ASSERT_TRUE(WriteFile(tmp / "tex0.dds", FakeDds(4, 4, 't')));
  WriteTga(tmp / "lie0.tga", 6, 3);
  ASSERT_TRUE(WriteFile(tmp / "sound0.wav", "RIFF....WAVEdata"));
  const std::string ini =
      "[Terrain Textures]\r\n0=tex0.dds,-1\r\n"
      "\r\n[misc]\r\nGUID=" + std::string(kGuid) + "\r\nname=Old Lib (CNV)\r\ntemp=" + out.string() + "\\\r\n"
      "\r\n[paths 16bit]\r\nnon course objects=" + tmp.string() + "/\r\n"
      "\r\n[tex0.dds]\r\nDescription=Rough\r\nRenderProps=0\r\nNumLies=2\r\n"
      "\r\nLie Text0=Med rough\r\nIndicator0=lie0.tga\r\ncoefs0=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\r\ninfo0=514\r\nsound0=905\r\n"
      "\r\nIndicator1=LIE0.TGA\r\ncoefs1=0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\ninfo1=131072\r\nsound1=-1\r\n"
      "\r\n[Sound0]\r\nName=" + tmp.string() + "/Sound0.wav\r\nDescription=Birds\r\n";
  ASSERT_TRUE(WriteFile(tmp / "Old Lib.ini", ini));
  const LibraryBuildResult r = BuildLibrary((tmp / "Old Lib.ini").string());
  ASSERT_TRUE(+r.ok) << r.error;
  const std::vector<uint8_t> file = ReadBytes(r.libraryPath);
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(file.data(), file.size(), &why)) << why;
  EXPECT_EQ(+b.Header().numLies, 1);  // both columns name the same file
  EXPECT_EQ(+b.Header().numSounds, 1);
  ASSERT_EQ(+b.Section(0)->numSubTerrains, 2);
  EXPECT_EQ(+b.Section(0)->defaultSound, 905);
  // An explicit -1 is kept as it is; it is not replaced by the section's default of 905.
  EXPECT_EQ(+b.Column(0, 1)->sound, -1);
  EXPECT_EQ(+b.Column(0, 1)->infoFlags, 131072u);
  EXPECT_EQ(+b.Column(0, 1)->lieGraphic, 0);
  EXPECT_FLOAT_EQ(+b.Column(0, 0)->coefs[9], +10.f);
  EXPECT_EQ(+b.Header().textureTypes[TT_ROUGH], 0);
  // Lie indicator: head with height at 16 and width at 20, then the file.
  const std::vector<uint8_t> lie = Object(file, b.TableEntry(kSlotLieIndicators, 0));
  ASSERT_GT(lie.size(), 24u);
  // The image was written 6 wide and 3 high, so swapped fields would show here.
  EXPECT_EQ(LoadI16(lie.data(), 16), 3);
  EXPECT_EQ(LoadI16(lie.data(), 20), 6);
  EXPECT_EQ(std::vector<uint8_t>(lie.begin() + 24, lie.end()), ReadBytes(tmp / "lie0.tga"));
  EXPECT_EQ(Object(file, b.TableEntry(kSlotSounds, 0)), ReadBytes(tmp / "sound0.wav"));
  const std::vector<uint8_t> sinfo = Object(file, b.TableEntry(kSlotSoundInfos, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(sinfo.data() + 9), "Birds");
  // No panorama section: no pan blocks.
  EXPECT_EQ(+b.Header().numPanBlocks, 0);
}

TEST_F(QuarrinTest, BowlAndDummyNamedWithoutExtensionAreTheListedTextures) {
  // The conversion program names a converted row without its ".dds".
  const fs::path work = dir_ / "work";
  ASSERT_TRUE(WriteFile(work / "rgh.dds", FakeDds(4, 4, 'r')));
  ASSERT_TRUE(WriteFile(work / "lib.ini", "[Terrain Textures]\r\n0=rgh.dds,-1\r\n[misc]\r\nGUID=" + std::string(kGuid) +
                                  "\r\n[panorama]\r\nBowlTexture=rgh\r\nNumTextures=0\r\nDummyTexture=RGH\r\n"));
  const LibraryBuildResult r = BuildLibrary((work / "lib.ini").string());
  ASSERT_TRUE(+r.ok) << r.error;
  const std::vector<uint8_t> file = ReadBytes(r.libraryPath);
  CourseHeaderBlock b;
  std::string why;
  ASSERT_TRUE(b.Load(file.data(), file.size(), &why)) << why;
  // Both names differ from the listed one in extension, and the second in case as well. If either
  // failed to match rgh.dds, it would be added as a texture of its own and the count would exceed
  // 1.
  EXPECT_EQ(+b.Header().numTextures, 1);
}

TEST_F(QuarrinTest, AMissingTextureIsKeptWithoutData) {
  const fs::path work = dir_ / "work";
  const std::string a = FakeDds(4, 4, 'a');
  ASSERT_TRUE(WriteFile(work / "a.dds", a));
  ASSERT_TRUE(WriteFile(work / "lib.ini", "[Terrain Textures]\r\n0=gone.dds,-1\r\n1=a.dds,-1\r\n[misc]\r\nGUID=" +
                                              std::string(kGuid) + "\r\nname=Gaps\r\n"
                                              "\r\n[gone.dds]\r\ncoefs0=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\r\ninfo0=4608\r\n"
                                              "[panorama]\r\n0=sky.dds\r\nNumTextures=1\r\n"));
  // QuarrinMain is called in this process, not as a child, so that its standard error can be
  // captured.
  testing::internal::CaptureStderr();
  // The strings own the writable characters that argv points to and must outlive the call.
  std::string args[] = {"Quarrin", (work / "lib.ini").string()};
  char* argv[] = {args[0].data(), args[1].data()};
  ASSERT_EQ(QuarrinMain(2, argv), 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("texture gone.dds is missing"), std::string::npos) << errors;
  EXPECT_NE(errors.find("texture sky.dds is missing"), std::string::npos) << errors;

  // Builds the same description a second time, over the library file and registration left by
  // QuarrinMain, to get at the result structure. Missing textures are reported in texture order:
  // gone.dds is 0 and sky.dds, from the panorama, is 2.
  const LibraryBuildResult r = BuildLibrary((work / "lib.ini").string());
  ASSERT_TRUE(+r.ok) << r.error;
  EXPECT_EQ(r.missingTextures, (std::vector<std::string>{"gone.dds", "sky.dds"}));
  EXPECT_TRUE(RegEntry(platform::HKEY_LOCAL_MACHINE, (std::string(GetProductKey()) + "\\Libraries\\" + kGuid).c_str())
                  .DoesKeyExist());

  // The file opens; the missing textures keep their numbers, names and
  // terrain sections, and their descriptors name no object.
  const std::vector<uint8_t> file = ReadBytes(r.libraryPath);
  CourseHeaderBlock b;
  ASSERT_EQ(testsupport::LoadAndCheckByRule(file, &b), "");
  ASSERT_EQ(+b.Header().numTextures, 3);
  for (int i : {0, 2}) {
    const tagDescriptor* d = b.TableEntry(kSlotTextures, i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(+d->size, 0) << i;
    EXPECT_EQ(+d->cdLocation, 0) << i;
  }
  // The gap before it does not shift a.dds: it keeps number 1 and its full data.
  EXPECT_EQ(Object(file, b.TableEntry(kSlotTextures, 1)), std::vector<uint8_t>(a.begin(), a.end()));
  const tagDescriptor* name = b.TableEntry(kSlotTextureNames, 0);
  ASSERT_NE(name, nullptr);
  const std::vector<uint8_t> nameBytes = Object(file, name);
  EXPECT_STREQ(reinterpret_cast<const char*>(nameBytes.data()), "gone.dds");
  ASSERT_NE(b.Column(0, 0), nullptr);
  EXPECT_EQ(+b.Column(0, 0)->infoFlags, 4608u);
}

TEST_F(QuarrinTest, FailsOnBadDescriptions) {
  const fs::path work = dir_ / "work";
  ASSERT_TRUE(WriteFile(work / "a.dds", FakeDds(4, 4, 'a')));
  ASSERT_TRUE(WriteFile(work / "empty.dds", ""));
  // Each case must fail with a reason. empty.dds exists but has no content, so it counts as
  // unreadable and not as missing, which would be tolerated; sounds and lie indicators get no such
  // tolerance.
  const struct {
    const char* what;
    std::string ini;
  } cases[] = {
      {"no misc", "[Terrain Textures]\r\n0=a.dds,-1\r\n"},
      {"bad GUID", "[misc]\r\nGUID={nope}\r\nname=x\r\n"},
      {"unreadable texture", "[Terrain Textures]\r\n0=empty.dds,-1\r\n[misc]\r\nGUID=" + std::string(kGuid) + "\r\n"},
      {"missing sound", "[misc]\r\nGUID=" + std::string(kGuid) + "\r\n[Sound0]\r\nName=nothing.wav\r\n"},
      {"missing lie", "[Terrain Textures]\r\n0=a.dds,-1\r\n[misc]\r\nGUID=" + std::string(kGuid) +
                          "\r\n[a.dds]\r\nIndicator0=none.tga\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(work / "lib.ini", c.ini));
    const LibraryBuildResult r = BuildLibrary((work / "lib.ini").string());
    EXPECT_FALSE(+r.ok) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
  // Nothing was registered by the failures.
  EXPECT_FALSE(RegEntry(platform::HKEY_LOCAL_MACHINE,
                        (std::string(GetProductKey()) + "\\Libraries\\" + kGuid).c_str())
                   .DoesKeyExist());
  // The program answers non-zero, also without an argument.
  const fs::path quarrin = QUARRIN_PATH;
  // lib.ini still holds the last case of the loop, the missing lie indicator, so the program fails
  // on that one.
  EXPECT_NE(platform::RunProcess({quarrin.string(), (work / "lib.ini").string()}).exit_code, 0);
  EXPECT_NE(platform::RunProcess({quarrin.string(), (work / "absent.ini").string()}).exit_code, 0);
  EXPECT_NE(platform::RunProcess({quarrin.string()}).exit_code, 0);
}

TEST_F(QuarrinTest, ReadsOnlyFilesInsideTheDescriptionsFolder) {
  const fs::path work = dir_ / "work";
  ASSERT_TRUE(WriteFile(work / "a.dds", FakeDds(4, 4, 'a')));
  ASSERT_TRUE(WriteFile(dir_ / "secret.txt", "the host's secret"));
  // The link itself lies in the description's folder and only its target is outside, so the
  // builder has to judge where a name leads, not how it is spelled.
  fs::create_symlink(dir_ / "secret.txt", work / "linked.wav");
  const std::string head = "[Terrain Textures]\r\n0=a.dds,-1\r\n[misc]\r\nGUID=" + std::string(kGuid) + "\r\n";
  // Four ways out of the folder: an absolute path, a parent step with either kind of slash, and
  // the link. Each is tried as a sound, a lie indicator and a texture, twelve builds in all.
  for (const std::string& name : {(dir_ / "secret.txt").string(), std::string("..\\secret.txt"),
                                  std::string("../secret.txt"), std::string("linked.wav")}) {
    SCOPED_TRACE(name);
    for (const std::string& ini : {head + "[Sound0]\r\nName=" + name + "\r\n",
                                   head + "[a.dds]\r\nIndicator0=" + name + "\r\n",
                                   "[Terrain Textures]\r\n0=" + name + ",-1\r\n[misc]\r\nGUID=" + kGuid + "\r\n"}) {
      ASSERT_TRUE(WriteFile(work / "lib.ini", ini));
      const LibraryBuildResult r = BuildLibrary((work / "lib.ini").string());
      EXPECT_FALSE(+r.ok);
      // The message is checked as well as the failure, because the target is plain text and could
      // also be turned down as an unreadable image. For textures it also shows that such a name is
      // an error and not just a missing file.
      EXPECT_NE(r.error.find("outside the description's folder"), std::string::npos) << r.error;
    }
  }
  EXPECT_FALSE(RegEntry(platform::HKEY_LOCAL_MACHINE, (std::string(GetProductKey()) + "\\Libraries\\" + kGuid).c_str())
                   .DoesKeyExist());
}

}  // namespace
