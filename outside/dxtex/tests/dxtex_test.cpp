/*
 * Runs the texture tool both as a child process and through DxtexMain, and checks the DDS files at
 * raw offsets and by decoding one. The input pictures are made on the spot in a temporary folder,
 * and the outputs land beside them. Together the tests cover even and odd sizes, the mip chain,
 * one-bit alpha and a run where some inputs fail.
 */
#include <gtest/gtest.h>
#include <squish.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "outside/dxtex/texture_tool.h"
#include "outside/utils/dib.h"
#include "platform/process.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadBytes;
using testsupport::WriteFile;

class DxtexTest : public ::testing::Test {
 protected:

  // A TGA whose left half is opaque red and right half transparent.
  fs::path MakeTga(const std::string& name, uint16_t w, uint16_t h) {
    // These pixels hold red in the lowest byte and alpha in the highest. With w = 5 the red part
    // is columns 0 and 1.
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = x < w / 2 ? 0xFF0000FFu : 0x00000000u;
    CTarga t;
    EXPECT_TRUE(t.SetPixels(px, w, h));
    const fs::path p = dir_ / name;
    EXPECT_TRUE(t.Save(p.string()));
    return p;
  }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }

  // folder_ has to come before dir_: members are initialised in the order of declaration, and dir_
  // takes its path from folder_.
  testsupport::TempDir folder_{"dxtex"};
  fs::path dir_ = folder_.path();
};

TEST_F(DxtexTest, WritesDxt1WithFullMipChainBesideEachInput) {
  const fs::path a = MakeTga("a.tga", 16, 8), b = MakeTga("b.tga", 5, 3);
  const platform::ProcessResult r =
      platform::RunProcess({DXTEX_PATH, "DXT1", "-b", "-m", a.string(), b.string()});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);

  // A DXT1 block is 8 bytes for 4 x 4 pixels, and a partly covered block counts whole, so 5 x 3
  // takes two.
  const struct {
    fs::path file;
    uint32_t w, h, mips, bytes;
  } cases[] = {
      // 16x8: 16x8, 8x4, 4x2, 2x1, 1x1 -> 8 + 2 + 1 + 1 + 1 blocks.
      {dir_ / "a.dds", 16, 8, 5, 13 * 8},
      // 5x3: 5x3, 2x1, 1x1 -> 2 + 1 + 1 blocks.
      {dir_ / "b.dds", 5, 3, 3, 4 * 8},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> dds = ReadBytes(c.file);
    ASSERT_GE(dds.size(), 128u) << c.file;
    EXPECT_EQ(0, std::memcmp(dds.data(), "DDS ", 4));
    // The header stores the height at 12, before the width at 16.
    EXPECT_EQ(U32(dds, 12), c.h);
    EXPECT_EQ(U32(dds, 16), c.w);
    EXPECT_EQ(U32(dds, 28), c.mips);
    EXPECT_EQ(0, std::memcmp(dds.data() + 84, "DXT1", 4));
    EXPECT_EQ(dds.size(), 128u + c.bytes);
  }
  // The top level decodes back to the picture, one-bit alpha included.
  const std::vector<uint8_t> dds = ReadBytes(dir_ / "a.dds");
  std::vector<uint8_t> rgba(16 * 8 * 4);
  squish::DecompressImage(rgba.data(), 16, 8, dds.data() + 128, squish::kDxt1);
  EXPECT_EQ(rgba[0], 255);  // red, opaque
  EXPECT_EQ(rgba[3], 255);
  // Pixel 15 of the first row lies in the transparent half.
  EXPECT_EQ(rgba[(15 * 4) + 3], 0);  // transparent

  // An independent reader agrees on the size.
  if (FILE* p = popen(("identify -format '%w %h' " + (dir_ / "a.dds").string() + "[0] 2>/dev/null").c_str(), "r")) {
    char buf[64] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    // Without a working identify command this check is skipped, not failed.
    if (pclose(p) == 0 && n > 0) {
      EXPECT_STREQ(buf, "16 8");
    }
  }
}

TEST_F(DxtexTest, WithoutMipsOneLevelAndFailuresReported) {
  const fs::path a = MakeTga("c.tga", 8, 8);
  // One input exists but is no image, and another does not exist; both must fail without stopping
  // the good one.
  ASSERT_TRUE(WriteFile(dir_ / "bad.tga", "not an image"));
  const platform::ProcessResult r =
      platform::RunProcess({DXTEX_PATH, "DXT1", a.string(), (dir_ / "bad.tga").string(), (dir_ / "none.tga").string()});
  EXPECT_EQ(r.exit_code, 1);
  const std::vector<uint8_t> dds = ReadBytes(dir_ / "c.dds");
  ASSERT_EQ(dds.size(), 128u + 4 * 8);
  // The mip count is 0, not 1, when no chain was asked for.
  EXPECT_EQ(U32(dds, 28), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "bad.dds"));

  // In process: the images it can read are converted, the others named.
  fs::remove(dir_ / "c.dds");
  // The strings own the writable buffers that argv points into, so args must outlive the call. The
  // bad image comes first, to show that the good one after it is still converted.
  std::string args[] = {"dxtex", "DXT1", (dir_ / "bad.tga").string(), a.string(), (dir_ / "none.tga").string()};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
  testing::internal::CaptureStderr();
  EXPECT_EQ(DxtexMain(5, argv), 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(dir_ / "c.dds"));
  EXPECT_NE(errors.find("2 of 3 images not converted: " + args[2] + " " + args[4] + "\n"), std::string::npos)
      << errors;
  EXPECT_NE(platform::RunProcess({DXTEX_PATH, "DXT5", a.string()}).exit_code, 0);
  EXPECT_NE(platform::RunProcess({DXTEX_PATH}).exit_code, 0);
  EXPECT_EQ(DdsPathFor("/x/y.tga"), "/x/y.dds");
}

}  // namespace
