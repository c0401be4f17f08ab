/*
 * These tests pin down the image library's callback services: guarded memory blocks, windowed file
 * handles, extension replacement and message printing. Each test catches the library's messages in
 * a Messages object and compares the exact text next to the return values. The live-block count,
 * the GALLOCMAX limit, the write mode and the message sink outlive a single test, so tests measure
 * counts from a base and put settings back at the end. A changed limit in the environment takes
 * effect after ResetGallocLimit, which is why the two calls come in pairs.
 */
#include "converter/imagelib/tavro_callbacks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

// Collects the services' messages for one test.
class Messages {
 public:
  Messages() {
    // The setter hands back the sink it replaces; the destructor reinstalls it, so the lambda's
    // captured `this` is not used after the object is gone.
    previous_ = SetImageLibraryMessageSink([this](const char* text) { text_ += text; });
  }
  ~Messages() { SetImageLibraryMessageSink(std::move(previous_)); }
  // Reading also empties the buffer, so each check sees just the messages since the one before it,
  // and comparing with "" proves silence.
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
  MessageSink previous_;
};

// i * 7 alone repeats every 256 bytes, which would make every 8192-byte stretch alike. Adding i /
// 8192 shifts each stretch: byte 0 is 0 but byte 8192 is 57344 + 1, low byte 1, so data from the
// wrong stretch is noticed.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 8192) & 0xFF);
  return s;
}

TEST(GuardedBlocks, TagsCountsAndMisuse) {
  Messages messages;
  // A GALLOCMAX inherited from the caller's environment could make the allocations below fail.
  unsetenv("GALLOCMAX");
  ResetGallocLimit();
  const int base = LiveBlockCount();
  void* a = galloc(10);
  ASSERT_NE(a, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(a);
  // The start tag lies 8 bytes before the block and the end tag follows the requested 10 bytes
  // directly, without padding, so even a one-byte overrun touches it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes - 8), 4), "GMEM");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 10), 4), "GEND");
  EXPECT_EQ(LiveBlockCount(), base + 1);
  EXPECT_EQ(gfree(a), 1);
  EXPECT_EQ(LiveBlockCount(), base);
  EXPECT_EQ(messages.Take(), "");

  EXPECT_EQ(gfree(a), 0);
  EXPECT_EQ(messages.Take(), "gfree - ATTEMPT TO FREE MEMORY TWICE\n");
  EXPECT_EQ(gfree(nullptr), 0);
  // Very small addresses such as 2047 are refused with the same message as null.
  EXPECT_EQ(gfree(reinterpret_cast<void*>(2047)), 0);
  EXPECT_EQ(messages.Take(), "gfree - ATTEMPT TO FREE NULL POINTER\ngfree - ATTEMPT TO FREE NULL POINTER\n");
  EXPECT_EQ(galloc(0), nullptr);
  EXPECT_EQ(galloc(-5), nullptr);
  EXPECT_EQ(messages.Take(), "galloc - INVALID SIZE 0\ngalloc - INVALID SIZE -5\n");

  // Writing one byte past the block spoils its end tag; five before it, its
  // start tag; one before it, the high byte of its size word (which must not
  // send the end-tag check far outside the block).
  for (int spoil : {16, -5, -1}) {
    auto* b = static_cast<uint8_t*>(galloc(16));
    ASSERT_NE(b, nullptr);
    // XOR with the same value twice restores the byte. The refused gfree leaves the block
    // allocated, so after the repair the second gfree must succeed; otherwise the final count
    // would not return to base.
    b[spoil] ^= 0x55;
    EXPECT_EQ(gfree(b), 0);
    EXPECT_EQ(messages.Take(), "gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
    b[spoil] ^= 0x55;
    EXPECT_EQ(gfree(b), 1);
  }
  int local = 0;
  EXPECT_EQ(gfree(&local), 0);  // never handed out
  EXPECT_EQ(messages.Take(), "gfree - SENTINAL CORRUPTED; PROBABLE MEMORY DATA CORRUPTION\n");
  EXPECT_EQ(LiveBlockCount(), base);
}

TEST(GuardedBlocks, GallocMaxFailsWhenTheLiveCountReachesIt) {
  Messages messages;
  const int base = LiveBlockCount();
  // The limit is compared with the blocks live now, not with the calls made so far, so a limit
  // equal to base fails the very next galloc.
  setenv("GALLOCMAX", std::to_string(base).c_str(), 1);
  ResetGallocLimit();
  EXPECT_EQ(galloc(8), nullptr);
  EXPECT_EQ(messages.Take(),
            "galloc - ERROR, PURPOSELY FAILING ON GALLOC COUNT " + std::to_string(base) + ", SIZE 8\n");

  // With room for two, a and b raise the count to base + 2 and the third call fails; freeing a
  // brings it to base + 1, so c fits.
  setenv("GALLOCMAX", std::to_string(base + 2).c_str(), 1);
  ResetGallocLimit();
  void* a = galloc(8);
  void* b = galloc(8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(galloc(8), nullptr);
  gfree(a);
  void* c = galloc(8);  // the count fell below the limit again
  EXPECT_NE(c, nullptr);
  gfree(b);
  gfree(c);

  // The setting is read once: changing it later has no effect.
  setenv("GALLOCMAX", std::to_string(base).c_str(), 1);
  // The live count is base again here, so this call would fail if the new setting had been picked
  // up.
  void* d = galloc(8);
  EXPECT_NE(d, nullptr);
  gfree(d);
  // Text that is no number must not stop an allocation at this count.
  setenv("GALLOCMAX", "not a number", 1);
  ResetGallocLimit();
  d = galloc(8);
  EXPECT_NE(d, nullptr);
  gfree(d);
  unsetenv("GALLOCMAX");
  ResetGallocLimit();

  // A file handle is a guarded block too: GALLOCMAX at the live count stops
  // gopen with its message.
  testsupport::TempDir dir("gmax");
  // The file exists, so the failure below can come from the handle's allocation and not from a
  // missing file.
  ASSERT_TRUE(testsupport::WriteFile(dir / "f.bin", "x"));
  messages.Take();
  setenv("GALLOCMAX", std::to_string(LiveBlockCount()).c_str(), 1);
  ResetGallocLimit();
  EXPECT_EQ(gopen((dir / "f.bin").c_str()), nullptr);
  // Searched for rather than compared whole, since other messages may accompany the one from
  // gopen.
  EXPECT_NE(messages.Take().find("gopen - UNABLE TO ALLOCATE MEMORY FOR FILE HANDLE (" + (dir / "f.bin").string() + ")\n"),
            std::string::npos);
  unsetenv("GALLOCMAX");
  ResetGallocLimit();
}

TEST(FileWindow, WritesAndReadsAcrossWindowBoundaries) {
  Messages messages;
  testsupport::TempDir dir("window");
  const int base = LiveBlockCount();
  const std::string data = Pattern(3 * kFileWindowSize + 1234);
  // Mode 0 writes straight to the named file, which keeps temporary names out of this test.
  const int saved = SetImageWriteMode(0);

  // Chunk sizes that start inside, end on and jump over window boundaries.
  const std::vector<int> chunks = {1, 8190, 1, 3, 2 * kFileWindowSize, 1000, 8192, 100000};
  void* w = gwopen((dir / "data.bin").c_str());
  ASSERT_NE(w, nullptr);
  size_t at = 0;
  for (int chunk : chunks) {
    // The chunk is cut to what is left. The first four end at 1, 8191, 8192 and 8195; with a
    // window of 8192 bytes the data is 25810 long, so the seventh chunk shrinks from 8192 to 231
    // and the eighth finds nothing and ends the loop.
    const int n = int(std::min<size_t>(size_t(chunk), data.size() - at));
    if (n == 0) break;
    EXPECT_EQ(gwrite(w, data.data() + at, n), n);
    at += size_t(n);
    EXPECT_EQ(gpos(w), int64_t(at));
    // The length must follow the writes at once, while the handle is still open.
    EXPECT_EQ(glen(w), int64_t(at));
  }
  ASSERT_EQ(at, data.size());
  EXPECT_EQ(gclose(w), 1);
  // The file is compared after gclose, because bytes may wait in the window until then.
  EXPECT_EQ(testsupport::ReadText(dir / "data.bin"), data);

  void* r = gopen((dir / "data.bin").c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(glen(r), int64_t(data.size()));
  std::string back;
  for (int chunk : {8191, 2, 8192 * 2, 5, 8192}) {
    std::string piece(size_t(chunk), '\0');
    // A request beyond the end returns the bytes that were left and reports once, so just `got`
    // bytes of the piece are appended.
    const int got = gread(r, piece.data(), chunk);
    back.append(piece, 0, size_t(got));
  }
  EXPECT_EQ(back, data.substr(0, back.size()));
  EXPECT_EQ(back.size(), data.size());  // the last request asked for more than was left
  EXPECT_EQ(messages.Take(), "gread - ATTEMPT TO READ PAST END OF FILE\n");

  // Seeking: inside the window, back across it, negative, and past the end.
  EXPECT_EQ(gseek(r, 8190), 1);
  char two[4] = {};
  EXPECT_EQ(gread(r, two, 4), 4);
  EXPECT_EQ(std::string(two, 4), data.substr(8190, 4));
  EXPECT_EQ(gseek(r, 3), 1);
  EXPECT_EQ(gread(r, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), data.substr(3, 2));
  // A refused seek still moves: below zero it stops at 0, and past the end of a read handle it
  // stops at the length. Neither leaves a message, as the next Take shows.
  EXPECT_EQ(gseek(r, -1), 0);
  EXPECT_EQ(gpos(r), 0);
  EXPECT_EQ(gseek(r, int64_t(data.size()) + 10), 0);
  EXPECT_EQ(gpos(r), int64_t(data.size()));
  EXPECT_EQ(gwrite(r, "x", 1), 0);
  EXPECT_EQ(messages.Take(), "gwrite - ATTEMPT TO WRITE TO A READ ONLY FILE\n");
  EXPECT_EQ(gclose(r), 1);

  // A write handle may seek past its end: the gap reads back as zeros, and
  // rewriting inside the file keeps the rest.
  w = gwopen((dir / "gap.bin").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gwrite(w, "abc", 3), 3);
  // The seek alone is accepted; the one byte written at 20000 makes the length 20001.
  EXPECT_EQ(gseek(w, 20000), 1);
  EXPECT_EQ(gwrite(w, "Z", 1), 1);
  EXPECT_EQ(glen(w), 20001);
  EXPECT_EQ(gseek(w, 1), 1);
  EXPECT_EQ(gwrite(w, "B", 1), 1);
  EXPECT_EQ(gclose(w), 1);
  std::string expected(20001, '\0');
  expected.replace(0, 3, "aBc");
  expected[20000] = 'Z';
  EXPECT_EQ(testsupport::ReadText(dir / "gap.bin"), expected);

  EXPECT_EQ(gclose(nullptr), 1);
  EXPECT_EQ(gopen((dir / "missing.bin").c_str()), nullptr);
  EXPECT_EQ(gopen(dir.path().c_str()), nullptr);
  // Handles are guarded blocks, so an unchanged count shows that the closes and the failed opens
  // left none behind.
  EXPECT_EQ(LiveBlockCount(), base);
  SetImageWriteMode(saved);
}

TEST(FileWindow, ReplaceModesWriteUnderTemporaryNames) {
  Messages messages;
  testsupport::TempDir dir("replace");
  const int saved = SetImageWriteMode(3);

  ASSERT_TRUE(testsupport::WriteFile(dir / "tex.tga", "old"));
  void* w = gwopen((dir / "tex.tga").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gwrite(w, "new", 3), 3);
  ASSERT_EQ(gwrite(w, Pattern(9000).data(), 9000), 9000);  // the window is flushed once before close
  // Until gclose the target keeps its old content, even though part of the new data has already
  // gone to the temporary file.
  EXPECT_EQ(testsupport::ReadText(dir / "tex.tga"), "old");
  EXPECT_TRUE(std::filesystem::exists(dir / "tex.tm1"));
  EXPECT_EQ(gclose(w), 1);
  EXPECT_EQ(testsupport::ReadText(dir / "tex.tga"), "new" + Pattern(9000));
  EXPECT_FALSE(std::filesystem::exists(dir / "tex.tm1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tex.tm2"));
  // Mode 3 leaves no backup, unlike mode 2 below.
  EXPECT_FALSE(std::filesystem::exists(dir / "tex.old"));

  // Mode 2 keeps the replaced file as ".old", replacing an older one.
  SetImageWriteMode(2);
  // An existing backup must not block the replacement; afterwards it holds the content written in
  // the first part of this test.
  ASSERT_TRUE(testsupport::WriteFile(dir / "tex.old", "older"));
  w = gwopen((dir / "tex.tga").c_str());
  ASSERT_NE(w, nullptr);
  gwrite(w, "newest", 6);
  EXPECT_EQ(gclose(w), 1);
  EXPECT_EQ(testsupport::ReadText(dir / "tex.tga"), "newest");
  EXPECT_EQ(testsupport::ReadText(dir / "tex.old"), "new" + Pattern(9000));
  EXPECT_FALSE(std::filesystem::exists(dir / "tex.tm2"));

  // A path without an extension: written as "<path>.tm1", then renamed.
  SetImageWriteMode(3);
  w = gwopen((dir / "plain").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "plain.tm1"));
  gwrite(w, "p", 1);
  EXPECT_EQ(gclose(w), 1);
  EXPECT_EQ(testsupport::ReadText(dir / "plain"), "p");
  EXPECT_FALSE(std::filesystem::exists(dir / "plain.tm1"));

  // Modes 0 and 1 write in place.
  SetImageWriteMode(0);
  w = gwopen((dir / "direct.bin").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "direct.bin"));
  gclose(w);
  // Nothing has been taken since the start, so this covers all the successful writes above.
  EXPECT_EQ(messages.Take(), "");

  // Read-only files and folders are refused.
  ASSERT_TRUE(testsupport::WriteFile(dir / "locked.tga", "keep"));
  std::filesystem::permissions(dir / "locked.tga", std::filesystem::perms::owner_read);
  EXPECT_EQ(gwopen((dir / "locked.tga").c_str()), nullptr);
  EXPECT_EQ(messages.Take(),
            "gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (" + (dir / "locked.tga").string() + ")\n");
  EXPECT_EQ(gwopen(dir.path().c_str()), nullptr);
  EXPECT_EQ(messages.Take(), "gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (" + dir.path().string() + ")\n");
  EXPECT_EQ(gwopen((dir / "no" / "folder.tga").c_str()), nullptr);
  // Only the start of the message is checked.
  EXPECT_NE(messages.Take().find("gwopen - UNABLE TO OPEN FILE FOR WRITE"), std::string::npos);
  SetImageWriteMode(saved);
}

TEST(ImageLibraryServices, ReplaceExtensionAndLongMessages) {
  // Only a dot in the last path component starts an extension: "a/b.c/tex" gains one, while
  // "tex.a.b" loses just ".b". An empty path yields the extension alone.
  struct Case {
    const char* path;
    const char* out;
  } cases[] = {
      {"a/b/tex.tga", "a/b/tex.tm1"}, {"a/b.c/tex", "a/b.c/tex.tm1"}, {"tex.a.b", "tex.a.tm1"},
      {"c:tex", "c:tex.tm1"},         {"dir\\tex", "dir\\tex.tm1"},   {"", ".tm1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.path, ".tm1"), c.out) << c.path;

  Messages messages;
  stdprintf("%s", std::string(9000, 'x').c_str());
  const std::string text = messages.Take();
  EXPECT_EQ(text.rfind("ERROR - stdprintf string longer than maximum 8192\n", 0), 0u);
  // The limit of 8192 includes the terminator, so 8191 of the 9000 characters remain, after the
  // error line.
  EXPECT_EQ(text.size(), std::string("ERROR - stdprintf string longer than maximum 8192\n").size() + 8191);
  stdprintf("short %d\n", 5);
  EXPECT_EQ(messages.Take(), "short 5\n");

  // The table must hand out these same functions, so that blocks and handles obtained either way
  // are interchangeable.
  EXPECT_EQ(ImageLibraryCallbacks()->gopen, &gopen);
  EXPECT_EQ(ImageLibraryCallbacks()->gfree, &gfree);
}

}  // namespace
}  // namespace holtmere
