// The library description of the synthetic predecessor library, byte for
// byte against the text its format gives for that library's contents; and
// the files the export leaves for the library builder.
#include <gtest/gtest.h>

#include <filesystem>

#include "legacyconverter/convert/library_converter.h"
#include "outside/utils/guid_utils.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"
#include "testsupport/predecessor_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace Sablemoor;
using testsupport::predecessor::ConverterWorld;

TEST(LibraryDescription, SyntheticLibraryGivesTheSpecifiedText) {
  ConverterWorld world(DXTEX_PATH, QUARRIN_PATH);
  LibraryC library;
  ASSERT_TRUE(library.Init(world.Old().libraryFile.c_str(), "")) << library.GetError();
  LibraryConverterC exporter(*ConverterC::GetConverter());
  exporter.SetLibrary(&library);
  ASSERT_TRUE(exporter.RegisterLibrary());
  std::string why;
  ASSERT_TRUE(exporter.WriteLibraryIni(&why)) << why;

  const std::string temp = exporter.TempFolder();
  const std::string guid = CGUIDUtils::StringFromGUID(exporter.ConvertedGuid());
  // Texture 0: one sub-terrain (flags 0x1, sound 3, lie text "Fairway",
  // indicator 0, coefficients 0.25 * (1..10)). Texture 1: two sub-terrains;
  // the second has no terrain flag and its texture's info record starts
  // with 2, so its info line carries 0x20000; its indicator 7 is beyond the
  // one lie indicator. Object 0 is entry 2; pan blocks 3 and 4, the first
  // with shift 3 of the tallest height 8: YShift = (1 - 3/8) * -9000.
  const std::string expected =
      "[Terrain Textures]\r\n"
      "0=tex0.dds,-1\r\n"
      "1=tex1.dds,-1\r\n"
      "2=tex2.dds,-1\r\n"
      "\r\n"
      "[misc]\r\n"
      "GUID=" + guid + "\r\n"
      "name=Harrowgate (CNV)\r\n"
      "temp=" + world.ConvertedFolder().string() + "/\r\n"
      "\r\n"
      "[paths 16bit]\r\n"
      "non course objects=" + temp + "\r\n"
      "\r\n"
      "[tex0.dds]\r\n"
      "Description=Fairway grass\r\n"
      "RenderProps=0\r\n"
      "Lie Text0=Fairway\r\n"
      "Indicator0=lie0.tga\r\n"
      "coefs0=0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5\r\n"
      "info0=1\r\n"
      "sound0=3\r\n"
      "\r\n"
      "[tex1.dds]\r\n"
      "Description=Putting green\r\n"
      "RenderProps=0\r\n"
      "NumLies=2\r\n"
      "\r\n"
      "Lie Text0=Green\r\n"
      "coefs0=0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5\r\n"
      "info0=4\r\n"
      "sound0=4\r\n"
      "\r\n"
      "coefs1=0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1, 1.125, 1.25\r\n"
      "info1=131072\r\n"
      "sound1=5\r\n"
      "\r\n"
      "[tex2.dds]\r\n"
      "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3\r\n"
      "lie0=11\r\n"
      "info0=0\r\n"
      "sound0=901\r\n"
      "\r\n"
      "[panorama]\r\n"
      "0=tex3.dds\r\n"
      "1=tex4.dds\r\n"
      "NumTextures=2\r\n"
      "Bearing=90\r\n"
      "BowlTexture=bowl.dds\r\n"
      "DummyTexture=Dummy.dds\r\n"
      "Height=12000\r\n"
      "YShift=-5625\r\n"
      "\r\n"
      "[Sound0]\r\n"
      "Name=" + temp + "Sound0.wav\r\n"
      "Description=Birdsong\r\n";
  EXPECT_EQ(testsupport::ReadText(exporter.IniPath()), expected);

  // The files it names: DDS textures from the texture tool, the lie
  // indicator, the sound as stored, and the two panorama extras.
  for (const char* name : {"tex0.dds", "tex1.dds", "tex2.dds", "tex3.dds", "tex4.dds", "lie0.tga", "Sound0.wav",
                           "bowl.dds", "Dummy.dds"})
    EXPECT_TRUE(fs::is_regular_file(temp + name)) << name;
  // The lie indicator (16 x 8, left half one colour) is scaled by 2 into the
  // top 16 rows of 32 x 32, the rest transparent white.
  const auto lie = testsupport::images::OracleRgba(temp + "lie0.tga");
  ASSERT_TRUE(lie.has_value());
  ASSERT_EQ(lie->substr(0, 6), "32 32 ");
  const std::string px = lie->substr(6);
  EXPECT_EQ(px.substr(0, 8), testsupport::images::Hex(0x30, 0x90, 0x20, 0xFF));
  EXPECT_EQ(px.substr((31 * 32 + 31) * 8, 8), testsupport::images::Hex(0xFF, 0xFF, 0xFF, 0x00));

  exporter.DeleteTemporaryFiles();
  for (const char* name : {"tex0.tga", "tex0.dds", "lie0.tga", "Sound0.wav"}) EXPECT_FALSE(fs::exists(temp + name)) << name;
  EXPECT_FALSE(fs::exists(exporter.IniPath()));
  EXPECT_TRUE(fs::exists(temp + "bowl.dds"));
  EXPECT_TRUE(fs::exists(temp + "Dummy.dds"));
  ConverterC::DeleteConverter();
}

TEST(LibraryDescription, NamesFromTheLibraryCannotLeaveTheFolderOrBreakLines) {
  EXPECT_EQ(SafeFileTitle("../../etc/passwd"), "_._.._etc_passwd");
  EXPECT_EQ(SafeFileTitle(".hidden"), "_hidden");
  EXPECT_EQ(SafeFileTitle("Harrow Gate-2"), "Harrow Gate-2");
  EXPECT_EQ(IniValue("name=x\r\n[misc]\r\nGUID={0}"), "name=x  [misc]  GUID={0}");
  EXPECT_EQ(IniFloat(0.00005f), "5e-05");
  EXPECT_EQ(IniFloat(1234567.0f), "1.23457e+06");
  EXPECT_EQ(IniFloat(10.0f), "10");
}

}  // namespace
