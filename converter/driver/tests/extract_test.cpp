// Archive extraction into the work folder and the library description of
// the resulting tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/archive/archive_files.h"
#include "testsupport/archive_encoders.h"
#include "converter/state/conversion_tables.h"
#include "converter/driver/road.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

namespace fs = std::filesystem;
using testsupport::encoders::Bytes;
using testsupport::encoders::BuildArchive;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

using testsupport::ReadText;

// Members are initialised before SetUp runs, so registry_ is already in place when InstallDir is
// written. The conversion tables are globals shared by the tests in the process, which is why they
// are reset both before and after each test.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_ / "install";
    source_ = root_ / "course";
    fs::create_directories(install_);
    fs::create_directories(source_);
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.SetString("InstallDir", install_.c_str()));
    ResetConversionTables();
    // The path is composed but not created here, so a test that reads files below it also shows
    // that extraction made the folder.
    work_ = install_ / "courses" / "vivfiles";
  }
  void TearDown() override {
    ResetConversionTables();
  }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // is complete when ExtractVivArchive opens it.
  void WriteArchive(const char* file, int kind, const std::vector<testsupport::encoders::Member>& members) {
    const Bytes data = BuildArchive(kind, members);
    std::ofstream(source_ / file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                          static_cast<std::streamsize>(data.size()));
  }
  // The name goes in without its extension: Req("a") leads to a.viv in source_. snprintf keeps
  // both fixed buffers terminated, and the empty braces zero every other field of the request.
  ConvertRequest Req(const char* name) {
    ConvertRequest r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.folder, sizeof r.folder, "%s", source_.c_str());
    return r;
  }
  // Lists the names from the first row after the reserved ones up to rowCount. With nothing
  // appended the loop does not run and the list is empty.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = TextureTable::kReservedRows; i < g_textureTable.rowCount; ++i) rows.push_back(TextureRowName(i));
    return rows;
  }
  // Declaration order matters: root_ needs dir_, and registry_ needs root_. Destruction runs the
  // other way, so the registry is released before its folder goes.
  testsupport::TempDir dir_{"holtmere-extract"};
  fs::path root_ = dir_.path(), install_, source_, work_;
  testsupport::ScopedRegistry registry_{root_ / "registry"};
};

TEST_F(Extraction, MembersBecomeRowsAndFilesFirstArchiveWins) {
  // Pine.FSH must give the row "Pine": the extension is recognised in either case and cut off,
  // while the base name keeps its spelling.
  WriteArchive("a.viv", 1, {{"oak.fsh", B("first oak")}, {"Pine.FSH", B("pine")}, {"oak.tga", B("same base")}});
  WriteArchive("b.viv", 2, {{"OAK.fsh", B("second oak")}, {"elm.fsh", B("elm")}});

  ASSERT_TRUE(ExtractVivArchive(Req("a")));
  // Rows appended from one archive are not searched while it is extracted,
  // so a second member of the same base name in that archive is appended too.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"oak", "Pine", "oak"}));
  // Row 64 is the first after the reserved rows and holds the oak from a.viv. Extracting it for
  // the first time does not mark it used.
  EXPECT_EQ(g_textureTable.used[64], 0);

  ASSERT_TRUE(ExtractVivArchive(Req("b")));
  // OAK matches the existing oak without regard to case, so b.viv adds one row, not two.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"oak", "Pine", "oak", "elm"}));
  EXPECT_EQ(g_textureTable.used[64], 1) << "the later member marks the existing row used";
  EXPECT_EQ(ReadText(work_ / "oak.fsh"), "first oak");
  // The content is compared as well because on a file system that ignores case the path OAK.fsh
  // opens the oak.fsh written first.
  EXPECT_FALSE(fs::exists(work_ / "OAK.fsh") && ReadText(work_ / "OAK.fsh") == "second oak");
  EXPECT_EQ(ReadText(work_ / "elm.fsh"), "elm");
  EXPECT_FALSE(HasCurrentArchive());
}

// A name found in row 0 does not stop the append, unlike the match at row 64 in the test above.
// Rows() skips the reserved rows, so the one "grs" it returns is the new row.
TEST_F(Extraction, RowZeroNameIsAppendedAgain) {
  ASSERT_TRUE(SetTextureName(0, "grs"));
  WriteArchive("a.viv", 1, {{"grs.fsh", B("x")}});
  ASSERT_TRUE(ExtractVivArchive(Req("a")));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"grs"}));
}

TEST_F(Extraction, UnsafeMemberNamesAreNotWritten) {
  WriteArchive("a.viv", 2, {{"../escape.fsh", B("x")}, {"sub/dir.fsh", B("y")}, {"ok.fsh", B("z")}});
  ASSERT_TRUE(ExtractVivArchive(Req("a")));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ok"}));
  // From courses/vivfiles, "../escape.fsh" would resolve to this path. The refused members do not
  // fail the archive: ok.fsh is still written.
  EXPECT_FALSE(fs::exists(install_ / "courses" / "escape.fsh"));
  EXPECT_TRUE(fs::exists(work_ / "ok.fsh"));
}

TEST_F(Extraction, MemberWithoutBaseNameIsNotWritten) {
  // After a TEXTURES.FSH of two images, rows 2 to 63 are empty: a member
  // with an empty base name must neither mark one of them used nor become
  // a row of its own.
  ASSERT_TRUE(SetTextureName(0, "FWY_texture.bmp"));
  ASSERT_TRUE(SetTextureName(1, "SND_texture.bmp"));
  g_textureTable.firstConvertedRow = 2;
  WriteArchive("a.viv", 1, {{".fsh", B("x")}, {"ok.fsh", B("z")}});
  ASSERT_TRUE(ExtractVivArchive(Req("a")));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ok"}));
  for (int row = 0; row < TextureTable::kReservedRows; ++row) EXPECT_EQ(g_textureTable.used[row], 0) << row;
  EXPECT_FALSE(fs::exists(work_ / ".fsh"));
}

// Members are handled in archive order, so one.fsh has its row by the time two.fsh cannot be
// written. That row must be dropped too, and the next archive must start from an empty list.
TEST_F(Extraction, FailedWriteKeepsNoRowsOfThatArchive) {
  WriteArchive("a.viv", 1, {{"one.fsh", B("1")}, {"two.fsh", B("2")}});
  fs::create_directories(work_ / "two.fsh");  // a folder where the file should go
  EXPECT_FALSE(ExtractVivArchive(Req("a")));
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(HasCurrentArchive());

  WriteArchive("b.viv", 1, {{"three.fsh", B("3")}});
  ASSERT_TRUE(ExtractVivArchive(Req("b")));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"three"}));
}

TEST_F(Extraction, NothingWithoutInstallFolderOrArchive) {
  WriteArchive("a.viv", 1, {{"one.fsh", B("1")}});
  EXPECT_FALSE(ExtractVivArchive(Req("missing")));
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  // Replaces the value from SetUp. The archive a.viv exists, so the empty install folder is what
  // makes the next call return false.
  ASSERT_TRUE(product.SetString("InstallDir", ""));
  EXPECT_FALSE(ExtractVivArchive(Req("a")));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(Extraction, LibraryDescriptionOfTheTables) {
  // Two BMP rows from TEXTURES.FSH, one converted texture, two panoramas.
  ASSERT_TRUE(SetTextureName(0, "RGH_texture.bmp"));
  ASSERT_TRUE(SetTextureName(1, "SND_texture.bmp"));
  g_textureTable.firstConvertedRow = 2;
  // Lowering rowCount to 2 makes the next append land directly behind the two BMP rows instead of
  // after the reserved ones.
  g_textureTable.rowCount = 2;
  ASSERT_EQ(AppendTextureRow("oak"), 2);
  g_terrainOwner[0] = 3;
  g_terrainOwner[1] = 0;  // counts as 6
  // Ties types to texture rows: type 3 leads to row 0 and type 2 to row 1. The bowl and dummy
  // texture names expected below come from these two links.
  g_objectTable[3].textureRow = 0;
  g_objectTable[2].textureRow = 1;
  std::snprintf(g_panorama.names[0], PanoramaTable::kNameSize, "pan01");
  std::snprintf(g_panorama.names[1], PanoramaTable::kNameSize, "pan02");
  g_panorama.size = {128, 32};

  GUID library{};
  std::memset(&library, 0x11, sizeof library);
  const LibraryIniDescription d = DescribeLibrary("Course 2001", "/out", library);
  ASSERT_EQ(d.textures.size(), 3u);
  EXPECT_TRUE(d.textures[0].bitmap);
  EXPECT_EQ(d.textures[0].physics, TerrainPhysicsBlock(3));
  EXPECT_EQ(d.textures[1].physics, TerrainPhysicsBlock(6));
  EXPECT_FALSE(d.textures[2].bitmap);
  EXPECT_EQ(d.guid, CGUIDUtils::StringFromGUID(library));
  EXPECT_EQ(d.panoramas, (std::vector<std::string>{"pan01", "pan02"}));
  // Height over width: 32 / 128 = 0.25.
  EXPECT_DOUBLE_EQ(d.aspectRatio, 0.25);
  EXPECT_EQ(d.bowlTexture, "RGH_texture.bmp");   // dominant type 3
  EXPECT_EQ(d.dummyTexture, "SND_texture.bmp");  // type 2
  const std::string text = FormatLibraryIni(d);
  // Searching for one unbroken string also checks the order of the rows and that [misc] follows at
  // once. BMP rows keep their names, while the converted oak gains ".dds".
  EXPECT_NE(text.find("0=RGH_texture.bmp,-1\r\n1=SND_texture.bmp,-1\r\n2=oak.dds,-1\r\n[misc]\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\n[RGH_texture.bmp]\r\nDescription=Rough\r\n"), std::string::npos);
}

}  // namespace
}  // namespace holtmere
