/*
 * Drives the library through its exported entry points, with a test host supplying the file and
 * memory services. The reading test builds an FSH file in memory, writes it to a temporary
 * directory and compares the decoded frames with known bytes. The writing test saves one small
 * picture as TGA and as FSH and reads both back. The fixture installs the callbacks before other
 * calls and compares the host's live block count at the end, so an unfreed information record
 * fails the test.
 */
#include "outside/tavro/tavro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/image/tga.h"
#include "testsupport/archive_encoders.h"
#include "testsupport/image_builders.h"
#include "testsupport/tavro_test_host.h"
#include "testsupport/temp_dir.h"

extern "C" {
// Declared here because the header offers only function pointer types for these entry points.
int TAVRO_installcallbacks64(const TavroCallbacks*);
int TAVRO_init(void);
int TAVRO_restore(void);
void* TAVRO_gopen(const char*, char*);
int TAVRO_is(void*);
int TAVRO_open(void**, void*, const char*, int);
int TAVRO_open3(void**, void*, const char*);
TavroInfo* TAVRO_info(void*, int);
int TAVRO_read(void*, TavroInfo*, void*, int);
int TAVRO_close(void*);
int TAVRO_find(const char*, int);
int TAVRO_wopen(void**, void*, const char*, int);
int TAVRO_write(void*, TavroInfo*, const void*, int);
int TAVRO_wclose(void*);
}

namespace {

using namespace testsupport::images;
namespace host = testsupport::tavrohost;

class TavroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TAVRO_installcallbacks64(host::Callbacks()));
    ASSERT_TRUE(TAVRO_init());
    // Taken as a baseline so that TearDown measures only the blocks this test leaves behind.
    base_ = host::LiveBlockCount();
  }
  void TearDown() override {
    // Resets the process-wide writer choice, so the next test does not inherit it.
    TAVRO_restore();
    EXPECT_EQ(host::LiveBlockCount(), base_);
  }

  // Every frame of an FSH file as (width, height, BGRA bytes).
  struct Frame {
    int w, h;
    Bytes bgra;
  };
  // Runs the host's full reading sequence: open, probe, open the image, then info, read and free
  // for each frame. A file that TAVRO_is rejects gives an empty list, and its stream is still
  // closed. `threeArguments` selects TAVRO_open3, which should give the same frames.
  std::vector<Frame> Frames(const Bytes& file, bool threeArguments = false) {
    const auto path = dir_ / "in.fsh";
    if (!WriteFile(path, file)) {
      ADD_FAILURE() << "cannot write " << path;
      return {};
    }
    char text[256] = {};
    void* stream = TAVRO_gopen(path.c_str(), text);
    EXPECT_NE(stream, nullptr);
    std::vector<Frame> frames;
    if (!stream) return frames;
    if (!TAVRO_is(stream)) {
      host::gclose(stream);
      return frames;
    }
    void* image = nullptr;
    const int n = threeArguments ? TAVRO_open3(&image, stream, path.c_str()) : TAVRO_open(&image, stream, path.c_str(), 0);
    for (int f = 0; f < n; ++f) {
      TavroInfo* info = TAVRO_info(image, f);
      EXPECT_EQ(info->bitsPerPixel, 32);
      // Sized for tightly packed rows, which matches the pitch of width * 4 passed to TAVRO_read.
      Frame frame{info->width, info->height, Bytes(size_t(info->width) * info->height * 4)};
      EXPECT_TRUE(TAVRO_read(image, info, frame.bgra.data(), info->width * 4));
      frames.push_back(frame);
      EXPECT_TRUE(host::gfree(info));  // the record came from the host's galloc
    }
    TAVRO_close(image);
    host::gclose(stream);
    return frames;
  }

  testsupport::TempDir dir_{"tavro"};
  int base_ = 0;
};

TEST_F(TavroTest, ReadsTheRecordKinds) {
  Bytes raw32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes rgb565;
  for (uint32_t c : {0xF800u, 0x07E0u, 0x001Fu, 0x0000u}) Put16(rgb565, c);
  // 0xFC00 has the alpha bit and all five red bits set; 0x03E0 is full green with alpha 0.
  Bytes argb1555;
  for (uint32_t c : {0xFC00u, 0x03E0u}) Put16(argb1555, c);
  Bytes argb4444;
  // Nibbles are A=F, R=1, G=8, B=C. Each is doubled into a byte, giving CC 88 11 FF in B, G, R, A
  // order.
  Put16(argb4444, 0xF18Cu);
  Bytes palette32;
  // Words are 0xAARRGGBB, so low byte first they lie in the file as B, G, R, A.
  for (uint32_t c : {0xFF112233u, 0x80445566u, 0xFF778899u}) Put32(palette32, c);
  // Left half red, right half blue: pixels 0 and 2 of the first row must therefore decode to
  // different colours.
  const uint16_t block[16] = {0xF800, 0xF800, 0x001F, 0x001F, 0xF800, 0xF800, 0x001F, 0x001F,
                              0xF800, 0xF800, 0x001F, 0x001F, 0xF800, 0xF800, 0x001F, 0x001F};
  Bytes dxt1(8);
  testsupport::encoders::EncodeBc1Block(block, dxt1.data());
  const Bytes packed = testsupport::encoders::PackLz(raw32);

  const Bytes file = Fsh({
      {"a32", 0x7D, 2, 2, raw32},
      {"b24", 0x7F, 1, 2, {9, 8, 7, 6, 5, 4}},
      {"c565", 0x78, 2, 2, rgb565},
      {"d155", 0x7E, 1, 2, argb1555},
      {"e444", 0x6D, 1, 1, argb4444},
      {"f8", 0x7B, 3, 1, {2, 0, 1}},
      {"pal", 0x2A, 3, 1, palette32},
      {"dxt", 0x60, 4, 4, dxt1},
      {"pk", 0x80 | 0x7D, 2, 2, packed},
      {"bad", 0x05, 2, 2, Bytes(4)},   // not read: no frame
      {"shrt", 0x7D, 4, 4, Bytes(4)},  // data too short: no frame
  });
  const auto frames = Frames(file);
  // Eleven records less the two undecodable ones. Those stand last, so the frame numbers below
  // equal the record positions.
  ASSERT_EQ(frames.size(), 9u);
  EXPECT_EQ(frames[0].bgra, raw32);
  EXPECT_EQ(frames[1].bgra, Bytes({9, 8, 7, 255, 6, 5, 4, 255}));
  EXPECT_EQ(frames[2].bgra, Bytes({0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
  EXPECT_EQ(frames[3].bgra, Bytes({0, 0, 255, 255, 0, 255, 0, 0}));
  EXPECT_EQ(frames[4].bgra, Bytes({0xCC, 0x88, 0x11, 0xFF}));
  // Indices 2, 0, 1 pick from the "pal" record, although it follows the indexed one; the 0x80
  // alpha of entry 1 is kept.
  EXPECT_EQ(frames[5].bgra, Bytes({0x99, 0x88, 0x77, 0xFF, 0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80}));
  EXPECT_EQ(frames[6].h, 1);  // the palette record is a frame of height 1
  ASSERT_EQ(frames[7].w, 4);
  EXPECT_EQ(Bytes(frames[7].bgra.begin(), frames[7].bgra.begin() + 4), Bytes({0, 0, 255, 255}));
  EXPECT_EQ(Bytes(frames[7].bgra.begin() + 8, frames[7].bgra.begin() + 12), Bytes({255, 0, 0, 255}));
  EXPECT_EQ(frames[8].bgra, raw32);

  EXPECT_EQ(Frames(file, true).size(), 9u);
  EXPECT_TRUE(Frames(Bytes(40, 0)).empty());  // no records: not an image
  // Four bytes fall below ReadStream's 16-byte minimum, while the 40 zeros above pass it and fail
  // in the directory.
  EXPECT_TRUE(Frames({'J', 'U', 'N', 'K'}).empty());
}

TEST_F(TavroTest, WritesTgaAndFshThroughTheHostsHandles) {
  // Two rows of three pixels, 12 bytes each. The values are all different except for a few
  // repeats, so swapped rows or channels show up.
  const Bytes bgra = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  TavroInfo info{};
  info.width = 3;
  info.height = 2;
  info.bitsPerPixel = 32;

  EXPECT_EQ(TAVRO_find("xyz", 0), 0);
  ASSERT_NE(TAVRO_find("TGA", 0), 0);
  const auto tga = dir_ / "out.tga";
  void* handle = host::gwopen(tga.c_str());
  ASSERT_NE(handle, nullptr);
  void* writer = nullptr;
  ASSERT_TRUE(TAVRO_wopen(&writer, handle, tga.c_str(), 1));
  ASSERT_TRUE(TAVRO_write(writer, &info, bgra.data(), 12));
  TAVRO_wclose(writer);
  // TAVRO_wclose frees only the writer, so the test closes the handle itself before reading the
  // file.
  ASSERT_TRUE(host::gclose(handle));

  // Read in the order the file stores it: the bottom row comes first, as the
  // default TGA origin says, and alpha comes from the descriptor's 8 bits.
  const Bytes written = ReadFile(tga);
  formats::TgaOptions stored;
  stored.storedOrder = true;
  formats::TgaImage image;
  std::string error;
  ASSERT_TRUE(formats::DecodeTga(written.data(), written.size(), stored, &image, &error)) << error;
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  // First stored pixel is the bottom row's 1, 2, 3, 4, read as a low-byte-first word.
  EXPECT_EQ(image.pixels[0], 0x04030201u);
  // Index 3 starts the second stored row, the picture's top one: 10, 20, 30, 255 is 0A 14 1E FF.
  EXPECT_EQ(image.pixels[3], 0xFF1E140Au);
  // This check is skipped when the oracle gives no result. It expects the top row first and
  // channels as R, G, B, A.
  if (auto seen = OracleRgba(tga)) {
    EXPECT_EQ(*seen, "3 2 " + Hex(30, 20, 10, 255) + Hex(60, 50, 40, 128) + Hex(90, 80, 70, 0) + Hex(3, 2, 1, 4) +
                         Hex(7, 6, 5, 8) + Hex(11, 10, 9, 12));
  }

  // The FSH writer's output reads back as the same frame.
  ASSERT_NE(TAVRO_find("fsh", 0), 0);
  const auto fsh = dir_ / "out.fsh";
  handle = host::gwopen(fsh.c_str());
  ASSERT_TRUE(TAVRO_wopen(&writer, handle, fsh.c_str(), 1));
  ASSERT_TRUE(TAVRO_write(writer, &info, bgra.data(), 12));
  TAVRO_wclose(writer);
  ASSERT_TRUE(host::gclose(handle));
  // Frames copies the bytes to its own input file, so the output is read through the library's
  // normal path.
  const auto frames = Frames(ReadFile(fsh));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bgra, bgra);
}

}  // namespace
