/*
 * Exercises nested opening and closing of archives, member lookup by extension, loading of plain
 * and packed data, and line-by-line text reading. The tests write archives and loose files into a
 * temporary folder, address them through a ConvertRequest of name and folder, and check what the
 * calls return. The current archive is state that the loaders share, so it has to be closed before
 * the next test starts. Loaders take the buffer by address and replace it, which lets one pointer
 * serve a whole chain of loads.
 */
#include "converter/archive/archive_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/archive_encoders.h"
#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::encoders::BuildArchive;
using testsupport::encoders::Member;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

using testsupport::WriteFile;

ConvertRequest Request(const std::string& name, const std::filesystem::path& folder) {
  ConvertRequest r{};
  // The request starts as all zeros and each copy stops one byte short of its array, so both
  // strings stay terminated; a longer name or folder is cut.
  std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
  std::strncpy(r.folder, folder.c_str(), sizeof r.folder - 1);
  return r;
}

// Closes whatever archives a test left open.
class ArchiveTest : public testing::Test {
 protected:
  // Closing one archive brings back the one saved before it, so a single close may not be enough.
  // gtest runs this after a failed ASSERT too, so a test that stops halfway does not leave its
  // archive current for the next.
  void TearDown() override {
    while (HasCurrentArchive()) CloseArchive();
  }
  std::string PathOf(const std::string& name) { return (dir_ / name).string(); }
  testsupport::TempDir dir_{"archive"};
};

// LoadFileDataFromMemberOrDisk relies on this sample holding the eight bytes "heights!" under a
// name that matches H01.qzh, and an empty textures.fsh.
const std::vector<Member>& kMembers = testsupport::encoders::kSampleCourseMembers;

// ---------------------------------------------------------------------------
// Current and saved archive

TEST_F(ArchiveTest, OpenSavesTheCurrentAndCloseRestoresIt) {
  ASSERT_TRUE(WriteFile(dir_ / "A.viv", BuildArchive(1, {{"a.txt", Str("A")}})));
  ASSERT_TRUE(WriteFile(dir_ / "b.VIV", BuildArchive(2, {{"b.txt", Str("B")}})));
  Bytes damaged = BuildArchive(1, {{"c.txt", Str("C")}});
  damaged[11] = 0xFF;
  ASSERT_TRUE(WriteFile(dir_ / "bad.viv", damaged));
  // Each archive here has one member with a name of its own, so the name of member 0 tells which
  // archive is current.
  auto currentHas = [](const char* name) {
    char buf[64];
    return CurrentArchiveMemberName(0, buf, sizeof buf) && std::string(buf) == name;
  };

  const ConvertRequest a = Request("a.viv", dir_.path());  // resolved case-insensitively
  const ConvertRequest b = Request("B.viv", dir_.path());
  ASSERT_TRUE(OpenArchive(&a));
  ASSERT_TRUE(OpenArchive(&b));
  EXPECT_TRUE(currentHas("b.txt"));
  CloseArchive();
  EXPECT_TRUE(currentHas("a.txt"));
  CloseArchive();
  EXPECT_FALSE(HasCurrentArchive());

  // A file that cannot be opened: no current archive, the saved one returns on close.
  const ConvertRequest missing = Request("missing.viv", dir_.path());
  ASSERT_TRUE(OpenArchive(&a));
  EXPECT_FALSE(OpenArchive(&missing));
  EXPECT_FALSE(HasCurrentArchive());
  CloseArchive();
  EXPECT_TRUE(currentHas("a.txt"));

  // A damaged archive is refused, and the one before stays current.
  const ConvertRequest bad = Request("bad.viv", dir_.path());
  EXPECT_FALSE(OpenArchive(&bad));
  EXPECT_NE(LastArchiveError().find("outside the archive"), std::string::npos) << LastArchiveError();
  EXPECT_TRUE(currentHas("a.txt"));
  // One close is enough here: the refused archive left nothing to close, whereas the missing file
  // above needed a close of its own.
  CloseArchive();
  EXPECT_FALSE(HasCurrentArchive());
}

TEST_F(ArchiveTest, MemberByExtension) {
  char buf[64];
  EXPECT_EQ(FindMemberByExtension(".MIS", buf, sizeof buf), nullptr);  // no current archive
  // Only the end of a name counts, in any letter case: "x.mis.old" has the extension in the middle
  // and is passed over. Two members qualify, and the first in archive order is returned.
  ASSERT_TRUE(WriteFile(dir_ / "h01.hbf", BuildArchive(2, {{"README", Str("x")}, {"x.mis.old", Str("")},
                                               {"Hole1.a.Mis", Str("m")}, {"H01.MIS", Str("m")}})));
  const ConvertRequest r = Request("h01.hbf", dir_.path());
  ASSERT_TRUE(OpenArchive(&r));
  EXPECT_EQ(FindMemberByExtension(".MIS", buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "Hole1.a.Mis");
  EXPECT_EQ(FindMemberByExtension(".QF1", buf, sizeof buf), nullptr);
  // The matching name needs 12 bytes with its terminator, so a buffer of four gives null and not a
  // shortened name.
  char tiny[4];
  EXPECT_EQ(FindMemberByExtension(".mis", tiny, sizeof tiny), nullptr);
}

// ---------------------------------------------------------------------------
// Loading files

TEST_F(ArchiveTest, LoadFileDataFromMemberOrDisk) {
  ASSERT_TRUE(WriteFile(dir_ / "h01.hbf", BuildArchive(1, kMembers)));
  ASSERT_TRUE(WriteFile(dir_ / "Course.DAT", Str("from disk")));
  const ConvertRequest r = Request("h01.hbf", dir_.path());
  ASSERT_TRUE(OpenArchive(&r));

  void* buffer = std::malloc(16);  // freed by the load
  int size = -1;
  // gtest takes both arguments by reference, so buffer is compared after the call has replaced it:
  // the function must return the same pointer that it stores.
  ASSERT_EQ(LoadFileData("H01.qzh", &buffer, &size), buffer);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), "heights!");
  // A member of size 0 still gives a buffer.
  ASSERT_NE(LoadFileData("textures.fsh", &buffer, &size), nullptr);
  EXPECT_EQ(size, 0);

  // Not a member: the file on disk, its name resolved case-insensitively.
  const std::string onDisk = PathOf("course.dat");
  ASSERT_NE(LoadFileData(onDisk.c_str(), &buffer, &size), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), "from disk");
  EXPECT_TRUE(FileExists(onDisk.c_str()));

  // Neither: null, and the old buffer is gone.
  const std::string nowhere = PathOf("nowhere.dat");
  EXPECT_EQ(LoadFileData(nowhere.c_str(), &buffer, &size), nullptr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(FileExists(nowhere.c_str()));
  EXPECT_FALSE(FileExists(dir_.path().c_str()));  // a folder is no file
  // Ending on a failed load leaves buffer null, so this test has nothing to free.
  EXPECT_EQ(LoadFileData(dir_.path().c_str(), &buffer, &size), nullptr);
}

TEST_F(ArchiveTest, MemberComesBeforeTheFileOnDisk) {
  // A member and a disk file of the same name: both loaders serve the member.
  const std::string plain = PathOf("dup.txt");
  const std::string packed = PathOf("dup.qzh");
  ASSERT_TRUE(WriteFile(plain, Str("disk")));
  ASSERT_TRUE(WriteFile(packed, testsupport::encoders::PackRunNibble(Str("disk"))));
  // The members carry the full disk path as their names because a loader gets a single string,
  // which serves both as member name and as path. Only so can one call match both places, and the
  // differing contents show which was used.
  ASSERT_TRUE(WriteFile(dir_ / "dup.viv", BuildArchive(2, {{plain, Str("member")},
                                               {packed, testsupport::encoders::PackRunNibble(Str("member"))}})));
  const ConvertRequest r = Request("dup.viv", dir_.path());
  ASSERT_TRUE(OpenArchive(&r));
  void* buffer = nullptr;
  int size = 0;
  ASSERT_NE(LoadFileData(plain.c_str(), &buffer, &size), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), "member");
  ASSERT_NE(LoadPackedFile(packed.c_str(), &buffer, &size), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), "member");
  // On success the buffer belongs to the caller, who releases it with free, so the loaders must
  // allocate it to match.
  std::free(buffer);
}

TEST_F(ArchiveTest, LoadPackedFile) {
  std::string heights;
  // i % 7 cycles through 'a' to 'g', so the 500 characters repeat with a period of seven and end
  // in 'c' (499 % 7 = 2). The repeats give the LZ encoder earlier text to refer back to.
  for (int i = 0; i < 500; ++i) heights += char('a' + i % 7);
  Bytes damaged = testsupport::encoders::PackLz(Str(heights));
  damaged.resize(damaged.size() / 2);
  ASSERT_TRUE(WriteFile(dir_ / "h02.hbf", BuildArchive(2, {{"H02.QZH", testsupport::encoders::PackLz(Str(heights))},
                                               {"H02.QF1", testsupport::encoders::PackRunNibble(Bytes(300, 0x30))},
                                               {"plain.txt", Str("not packed")},
                                               {"broken.qzh", damaged},
                                               {"huge.qzh", {0x10, 0xFB, 0xFF, 0xFF, 0xFF, 0xFC}}})));
  ASSERT_TRUE(WriteFile(dir_ / "H02.HNF", testsupport::encoders::PackHuffman(Str("TEXTURE x\r\n"))));
  const ConvertRequest r = Request("h02.hbf", dir_.path());
  ASSERT_TRUE(OpenArchive(&r));

  void* buffer = nullptr;
  int size = 0;
  ASSERT_NE(LoadPackedFile("h02.qzh", &buffer, &size), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), heights);
  // 1024 bytes of slack after the data, zeroed.
  EXPECT_EQ(static_cast<uint8_t*>(buffer)[size + 1023], 0);
  // The loads that succeed here cover three packings, and the call has no argument that says which
  // one to expect.
  ASSERT_NE(LoadPackedFile("H02.QF1", &buffer, &size), nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size), Bytes(300, 0x30));
  const std::string fromDisk = PathOf("h02.hnf");
  ASSERT_NE(LoadPackedFile(fromDisk.c_str(), &buffer, &size), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), size_t(size)), "TEXTURE x\r\n");

  EXPECT_EQ(LoadPackedFile("plain.txt", &buffer, &size), nullptr);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(LoadPackedFile("broken.qzh", &buffer, &size), nullptr);
  EXPECT_NE(LastArchiveError().find("broken.qzh"), std::string::npos);
  // A declared size that six bytes could never produce is refused before allocation.
  EXPECT_EQ(LoadPackedFile("huge.qzh", &buffer, &size), nullptr);
  EXPECT_NE(LastArchiveError().find("end before"), std::string::npos) << LastArchiveError();
  EXPECT_EQ(LoadPackedFile("nothing.qzh", &buffer, &size), nullptr);
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------------------
// Text files

std::vector<std::string> AllLines(TextFile* t) {
  // Each line is copied into a string at once, so the result does not depend on how long a pointer
  // from ReadLine stays valid. Closing the file is left to the caller.
  std::vector<std::string> lines;
  while (const char* line = ReadLine(t)) lines.push_back(line);
  return lines;
}

TEST_F(ArchiveTest, ReadLineKeepsLineEndsAndCutsLongLines) {
  const std::string longLine(1500, 'x');
  ASSERT_TRUE(WriteFile(dir_ / "Course.dat", Str("first\r\nsecond\n" + longLine + "\nlast without end")));
  const ConvertRequest r = Request("COURSE.DAT", dir_.path());
  TextFile* t = OpenTextFile(&r, false);
  ASSERT_NE(t, nullptr);
  const std::vector<std::string> lines = AllLines(t);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "first\r\n");
  EXPECT_EQ(lines[1], "second\n");
  // Of the 1500 characters the first 1023 come back, without a line end. The other 477 are dropped
  // and do not arrive as a further line, which is why the count above is four and not five.
  EXPECT_EQ(lines[2], std::string(1023, 'x'));
  EXPECT_EQ(lines[3], "last without end");
  EXPECT_EQ(ReadLine(t), nullptr);
  CloseTextFile(t);

  // Packed text files, and ones that fail to load.
  ASSERT_TRUE(WriteFile(dir_ / "H01.hnf", testsupport::encoders::PackBytePair(Str("a\nb\n"))));
  const ConvertRequest packed = Request("h01.HNF", dir_.path());
  t = OpenTextFile(&packed, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(AllLines(t), (std::vector<std::string>{"a\n", "b\n"}));
  CloseTextFile(t);
  EXPECT_EQ(OpenTextFile(&r, true), nullptr);  // not packed
  const ConvertRequest missing = Request("none.txt", dir_.path());
  EXPECT_EQ(OpenTextFile(&missing, false), nullptr);

  ASSERT_TRUE(WriteFile(dir_ / "empty.txt", Bytes{}));
  const ConvertRequest empty = Request("empty.txt", dir_.path());
  t = OpenTextFile(&empty, false);
  ASSERT_NE(t, nullptr);
  // An empty file still opens and simply has no lines, unlike a missing one, which gives no
  // TextFile at all.
  EXPECT_EQ(ReadLine(t), nullptr);
  CloseTextFile(t);
}

}  // namespace
}  // namespace holtmere
