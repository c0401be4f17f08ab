/*
 * Checks the binding of the image library, the conversion of single files and the preparation of a
 * whole texture folder. Most tests bind a fake library chosen through an environment variable,
 * steer it with a frame list and compare its call log with the expected sequence; the default
 * binding and folder tests use the default library. The binding, message sink and conversion
 * tables are process-wide, so tests put back what they change. Live block counts taken before and
 * after show whether conversions release their memory.
 */
#include "converter/imagelib/image_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/image/rgb_image.h"
#include "testsupport/image_builders.h"
#include "converter/imagelib/tavro_callbacks.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

// Binds one of the fake libraries and reaches its control functions.
class FakeLibrary {
 public:
  explicit FakeLibrary(const char* name, int initResult = 1, const char* frames = "") {
    // Installed before binding so that messages from the bind itself are caught.
    previous_ = SetImageLibraryMessageSink([this](const char* text) { messages += text; });
    setenv("TAVRO_DRIVERNAME", name, 1);
    bound = BindImageLibrary();
    // Resetting after the bind clears its "install" and "init" entries, so a log read later starts
    // with the test's own calls.
    if (bound) Control(initResult, frames);
  }
  ~FakeLibrary() {
    // Unbinding comes first, while messages can still reach this object; the sink captures `this`
    // and so must be replaced before the object is gone.
    UnbindImageLibrary();
    unsetenv("TAVRO_DRIVERNAME");
    SetImageLibraryMessageSink(std::move(previous_));
  }
  void Control(int initResult, const char* frames) {
    // Opens the library by the path that was bound, so the reset acts on the same state the
    // conversion uses.
    control_.Open(ImageLibraryPath());
    control_.Function<void (*)(int, const char*)>("FakeTavro_Reset")(initResult, frames);
  }
  std::string Log() { return control_.Function<const char* (*)()>("FakeTavro_Log")(); }
  int LastBlockSize() { return control_.Function<int (*)()>("FakeTavro_LastBlockSize")(); }

  bool bound = false;
  std::string messages;

 private:
  platform::DynamicLibrary control_;
  MessageSink previous_;
};

TEST(ImageLibraryBinding, DefaultNameLoadsTheImageLibrary) {
  unsetenv("TAVRO_DRIVERNAME");
  ASSERT_TRUE(BindImageLibrary());
  EXPECT_TRUE(ImageLibraryBound());
  EXPECT_EQ(std::filesystem::path(ImageLibraryPath()).filename(), "libTavro.so");
  for (int slot = 0; slot < kTavroSlotCount; ++slot) {
    EXPECT_NE(ImageLibraryEntry(TavroSlot(slot)), nullptr) << kTavroEntryNames[slot];
  }
  // After unbinding, the entries must read as null instead of pointing into a released library.
  UnbindImageLibrary();
  EXPECT_FALSE(ImageLibraryBound());
  EXPECT_EQ(ImageLibraryEntry(kTavroInit), nullptr);
}

TEST(ImageLibraryBinding, OnlyPlainNamesFromTheProgramsFolders) {
  std::string messages;
  auto previous = SetImageLibraryMessageSink([&](const char* text) { messages += text; });
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // An absolute path built from the program's own location, to show that a name with folders in it
  // is refused.
  const std::string lib = (std::filesystem::path(exe).parent_path().parent_path() / "lib" / "libtavro_fake.so").string();
  for (const std::string& name : {lib, std::string("../lib/tavro_fake"), std::string("nonexistent"), std::string("..")}) {
    setenv("TAVRO_DRIVERNAME", name.c_str(), 1);
    EXPECT_FALSE(BindImageLibrary()) << name;
    EXPECT_FALSE(ImageLibraryBound()) << name;
  }
  // The messages of all four names are gathered, so this asks for the complaint at least once, not
  // for each name.
  EXPECT_NE(messages.find("is not a plain library name"), std::string::npos);
  unsetenv("TAVRO_DRIVERNAME");
  SetImageLibraryMessageSink(std::move(previous));
}

TEST(ImageLibraryBinding, InstallsTheServicesAndCallsInit) {
  {
    FakeLibrary fake("tavro_fake");
    ASSERT_TRUE(fake.bound);
    EXPECT_EQ(fake.messages, "");
    // The fixture's destructor unbinds again, so a second unbind with nothing bound has to be
    // harmless.
    UnbindImageLibrary();  // restore is called on the way out
  }
  {
    // The library keeps its state between binds of one process, so the
    // failing init is set up through a first bind.
    FakeLibrary fake("tavro_fake", 0);
    ASSERT_TRUE(fake.bound);
    // Binding again first restores the old binding, then installs and calls init, which now
    // returns 0 and fails the bind. The log stays readable because the fixture holds its own
    // opening of the library.
    EXPECT_FALSE(BindImageLibrary());
    EXPECT_FALSE(ImageLibraryBound());
    EXPECT_EQ(fake.Log(), "restore;install;init;");
  }
  {
    // Without the service table entry the bind still succeeds, with a message and an empty slot.
    FakeLibrary old("tavro_fake_old");
    ASSERT_TRUE(old.bound);
    EXPECT_EQ(old.messages, "error - old tavro dll!\n");
    EXPECT_EQ(ImageLibraryEntry(kTavroInstallcallbacks64), nullptr);
  }
}

TEST(ImageConversion, FramesOfHeightOneArePassedOverAndTheLastFrameStands) {
  testsupport::TempDir dir("convert");
  FakeLibrary fake("tavro_fake", 1, "4x3,8x1,2x2");
  ASSERT_TRUE(fake.bound);
  ASSERT_TRUE(testsupport::WriteFile(dir / "tree.fsh", "FAKE image"));
  // Taken after binding, so only blocks left over by conversions would change the count.
  const int base = LiveBlockCount();
  SizeRecord size;
  ASSERT_TRUE(ConvertImageFile((dir / "tree.fsh").c_str(), (dir / "tree.tga").c_str(), &size));
  EXPECT_EQ(size.width, 2);
  EXPECT_EQ(size.height, 2);
  // The third frame is filled with 'c', and 2 pixels of 4 bytes in 2 rows make 16. The first frame
  // went to the same target and was replaced.
  EXPECT_EQ(testsupport::ReadText(dir / "tree.tga"), "tga 2x2\n" + std::string(16, 'c'));
  // Settings are applied before each frame and once more before the close. Frame 1, of height 1,
  // gets as far as its info and is neither read nor written.
  EXPECT_EQ(fake.Log(),
            "gopen;is;open4;get;"
            "set;info0;read0/16;find tga;wopen;write;wclose;"
            "set;info1;"
            "set;info2;read2/8;find tga;wopen;write;wclose;"
            "set;close;");
  EXPECT_EQ(LiveBlockCount(), base);
  // Write mode 3 renames the temporary file at close, so none may remain.
  EXPECT_FALSE(std::filesystem::exists(dir / "tree.tm1"));

  // An extension the library does not know falls back to its FSH writer.
  fake.Control(1, "1x2");
  ASSERT_TRUE(ConvertImageFile((dir / "tree.fsh").c_str(), (dir / "tree.xyz").c_str(), &size));
  EXPECT_EQ(testsupport::ReadText(dir / "tree.xyz").substr(0, 8), "fsh 1x2\n");
  EXPECT_NE(fake.Log().find("find xyz;find fsh;"), std::string::npos);

  // A target that cannot be written fails the conversion.
  fake.Control(1, "1x2");
  // The folder "none" does not exist, so the target cannot be opened.
  EXPECT_FALSE(ConvertImageFile((dir / "tree.fsh").c_str(), (dir / "none" / "tree.tga").c_str(), &size));
  // A source that is not an image, or not there.
  ASSERT_TRUE(testsupport::WriteFile(dir / "junk.fsh", "JUNK"));
  // The fake accepts only data starting with "FAKE", so this source is turned down before any
  // target is created.
  EXPECT_FALSE(ConvertImageFile((dir / "junk.fsh").c_str(), (dir / "junk.tga").c_str(), &size));
  EXPECT_FALSE(ConvertImageFile((dir / "gone.fsh").c_str(), (dir / "gone.tga").c_str(), &size));
  EXPECT_FALSE(std::filesystem::exists(dir / "junk.tga"));
  // The failed conversions must have released their blocks as well.
  EXPECT_EQ(LiveBlockCount(), base);

  // A folder with a '.' does not confuse the extension.
  std::filesystem::create_directory(dir / "v1.2");
  fake.Control(1, "1x2");
  ASSERT_TRUE(ConvertImageFile((dir / "tree.fsh").c_str(), (dir / "v1.2" / "t.tga").c_str(), &size));
  EXPECT_EQ(testsupport::ReadText(dir / "v1.2" / "t.tga").substr(0, 8), "tga 1x2\n");

  // An image with only a height-1 frame converts nothing and succeeds.
  fake.Control(1, "16x1");
  ASSERT_TRUE(ConvertImageFile((dir / "tree.fsh").c_str(), (dir / "pal.tga").c_str(), &size));
  EXPECT_FALSE(std::filesystem::exists(dir / "pal.tga"));
}

TEST(ImageConversion, PixelBlockHoldsWidthTimesHeightTimesBits) {
  // The block is width * height * bits / 8 bytes, the row pitch width *
  // bits / 8: for 3 x 2 pixels of 4 bits that is 3 bytes with a pitch of 1.
  testsupport::TempDir dir("block");
  FakeLibrary fake("tavro_fake", 1, "3x2x4,5x3x12");
  ASSERT_TRUE(fake.bound);
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.fsh", "FAKE"));
  SizeRecord size;
  ASSERT_TRUE(ConvertImageFile((dir / "a.fsh").c_str(), (dir / "a.tga").c_str(), &size));
  // Both pitches round down: 3 * 4 / 8 gives 1 and 5 * 12 / 8 gives 7.
  EXPECT_NE(fake.Log().find("read0/1;"), std::string::npos);
  EXPECT_NE(fake.Log().find("read1/7;"), std::string::npos);
  // The size is worked out over the whole frame and then rounded: 180 / 8 gives 22, while 3 rows
  // of pitch 7 fill only 21.
  EXPECT_EQ(fake.LastBlockSize(), 5 * 3 * 12 / 8);
  // Only the last block read is remembered, so the 4-bit frame needs a conversion of its own.
  fake.Control(1, "3x2x4");
  ASSERT_TRUE(ConvertImageFile((dir / "a.fsh").c_str(), (dir / "a.tga").c_str(), &size));
  EXPECT_EQ(fake.LastBlockSize(), 3);
}

TEST(ImageConversion, ThreeArgumentOpenWhenTheFourArgumentOneIsMissing) {
  testsupport::TempDir dir("open3");
  FakeLibrary fake("tavro_fake_open3", 1, "1x2");
  ASSERT_TRUE(fake.bound);
  EXPECT_EQ(ImageLibraryEntry(kTavroOpen), nullptr);
  ASSERT_TRUE(testsupport::WriteFile(dir / "a.fsh", "FAKE"));
  SizeRecord size;
  ASSERT_TRUE(ConvertImageFile((dir / "a.fsh").c_str(), (dir / "a.tga").c_str(), &size));
  EXPECT_NE(fake.Log().find("open3;"), std::string::npos);
}

TEST(ImageConversion, NothingBoundConvertsNothing) {
  UnbindImageLibrary();
  // The 7s are markers that show the record is left untouched on failure.
  SizeRecord size{7, 7};
  EXPECT_FALSE(ConvertImageFile("/nonexistent.fsh", "/tmp/x.tga", &size));
  EXPECT_EQ(size.width, 7);
}

TEST(PrepareTextures, ConvertsUsedTexturesAndThePanoramaThroughTheImageLibrary) {
  using namespace testsupport::images;
  // The texture and panorama tables are global, so they are cleared here and again at the end.
  ResetConversionTables();
  testsupport::TempDir work("work");
  const Bytes oak = {10, 20, 30, 255, 0, 0, 0, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255, 130, 140, 150, 255};
  // The upper-case file name must be found for the row "oak". Its second image has height 1 and is
  // passed over.
  ASSERT_TRUE(WriteFile(work / "OAK.FSH", Fsh({{"oak", 0x7D, 3, 2, oak}, {"pal", 0x2A, 2, 1, Bytes(8, 1)}})));
  ASSERT_TRUE(WriteFile(work / "sky01.fsh", Fsh({{"s1", 0x7D, 4, 2, Bytes(32, 200)}})));
  ASSERT_TRUE(WriteFile(work / "sky02.fsh", Fsh({{"s2", 0x7D, 8, 3, Bytes(96, 100)}})));
  // Makes row 64 the first one to convert, which is why "oak" is looked up as row 64 below.
  g_textureTable.firstConvertedRow = 64;
  AppendTextureRow("oak");
  AppendTextureRow("pine");     // no file: nothing converted, nothing fitted
  AppendTextureRow("../oak");   // not a plain name: passed over
  std::snprintf(g_panorama.names[0], PanoramaTable::kNameSize, "sky01");
  std::snprintf(g_panorama.names[1], PanoramaTable::kNameSize, "sky02");

  unsetenv("TAVRO_DRIVERNAME");
  ASSERT_TRUE(BindImageLibrary());
  const int base = LiveBlockCount();
  // The missing "pine" and the rejected "../oak" do not make the whole run fail.
  EXPECT_TRUE(PrepareTextures(work.path().string()));
  EXPECT_EQ(LiveBlockCount(), base);
  UnbindImageLibrary();

  // Sources are removed once converted.
  EXPECT_FALSE(std::filesystem::exists(work / "OAK.FSH"));
  EXPECT_FALSE(std::filesystem::exists(work / "sky01.fsh"));
  EXPECT_FALSE(std::filesystem::exists(work / "pine.tga"));
  EXPECT_FALSE(std::filesystem::exists(work / "oak.tm1"));
  // The row keeps the size before fitting, 3 x 2, although the file is widened to 4 x 2. The
  // panorama likewise records 8 x 3 while its file is 8 x 4.
  EXPECT_EQ(TextureRowSize(64).width, 3);
  EXPECT_EQ(TextureRowSize(64).height, 2);
  EXPECT_EQ(g_panorama.size.width, 8);  // the last panorama image converted
  EXPECT_EQ(g_panorama.size.height, 3);

  // oak: fitted to 4 x 2, rows as the TGA file holds them, the black pixel
  // keyed out with its neighbour's colour.
  const Bytes tga = ReadFile(work / "oak.tga");
  // An 18-byte header and then 4 x 2 pixels of 4 bytes, 50 bytes in all.
  ASSERT_EQ(tga.size(), 18u + 4 * 2 * 4);
  EXPECT_EQ(tga[12], 4);
  EXPECT_EQ(tga[14], 2);
  EXPECT_EQ(tga[17], 0x10);
  // Skips the header and the first stored row of 16 bytes.
  const Bytes row1(tga.begin() + 18 + 16, tga.end());
  // This is the source's first row in reverse: 40,50,60, then the black pixel with its neighbour's
  // 10,20,30 and alpha 0, then 10,20,30, which is repeated to fill the fourth column.
  EXPECT_EQ(row1, Bytes({40, 50, 60, 255, 10, 20, 30, 0, 10, 20, 30, 255, 10, 20, 30, 255}));
  RgbImage sky;
  ASSERT_TRUE(sky.ReadTga((work / "sky02.tga").c_str()));
  EXPECT_EQ(sky.width(), 8);
  // The height of 3 was fitted to 4, while the width of 8 needed no change.
  EXPECT_EQ(sky.height(), 4);
  ResetConversionTables();
}

}  // namespace
}  // namespace holtmere
