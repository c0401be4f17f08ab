/*
 * Checks how numeric image ids become file paths, which handle the image module reports and what
 * the built-in cursor resources contain. The path tests share a fixture that keeps the registry
 * under a temporary directory, so an install folder must be written there before a lookup can use
 * it. The cursor test needs no fixture: it finds resources by type and id and decodes their bytes
 * by offset.
 */
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr unsigned kPathMax = 260;  // the platform's longest path with its NUL

// Joins two bytes low first, so the offset need not be aligned. Nothing checks the range, so the
// size has to be established beforehand.
uint16_t Word(const platform::ResourceData& r, size_t offset) {
  const auto* b = static_cast<const uint8_t*>(r.data);
  return uint16_t(b[offset] | (b[offset + 1] << 8));
}
// The high half is widened before the shift because a promoted 16-bit value could overflow a
// signed int.
uint32_t Dword(const platform::ResourceData& r, size_t offset) { return Word(r, offset) | (uint32_t(Word(r, offset + 2)) << 16); }

class ImagePaths : public ::testing::Test {
 protected:
  void SetInstallDir(const std::string& dir) {
    CreateRegEntry product(platform::HKEY_LOCAL_MACHINE, GetProductKey());
    // The length counts the terminating NUL, which is stored with the string.
    product.SetValue("InstallDir", reinterpret_cast<const unsigned char*>(dir.c_str()),
                     static_cast<unsigned long>(dir.size() + 1), platform::REG_SZ);
  }
  std::string Path(unsigned id) {
    char buffer[kPathMax];
    // The filler keeps a missing terminator from being hidden by a buffer that happened to hold
    // zeros.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetImagePath(buffer, id), buffer);
    return buffer;
  }
  testsupport::TempDir root_{"image-paths"};
  // Declared after root_ because its path is built from it; destruction runs in reverse, so the
  // registry goes before the directory.
  testsupport::ScopedRegistry registry_{root_ / "registry"};
};

TEST_F(ImagePaths, SetIdMissingIdAndUnsetInstallFolder) {
  // Unset install folder: the path starts at the images folder.
  EXPECT_EQ(Path(11000), "/Data/Images/icons/Close.bmp");

  std::string game = (root_ / "Game").string();
  SetInstallDir(game + "/");
  EXPECT_EQ(Path(11000), game + "/Data/Images/icons/Close.bmp");
  EXPECT_EQ(Path(11006), game + "/Data/Images/icons/Print.bmp");  // a path, though 11006 also names a cursor
  // The %d must come through literally, so the path is never used as a format string.
  EXPECT_EQ(Path(1270), game + "/Data/Images/data/Videos/intro%d.mpg");
  EXPECT_EQ(Path(1800), game + "/Data/Images/AISettings/AISettings.bmp");
  EXPECT_EQ(Path(4), game + "/Data/Images/");  // missing id: the folder

  // On disk the folders are spelled in other letter cases: that spelling wins.
  std::filesystem::create_directories(root_ / "Game" / "data" / "images" / "Icons");
  std::ofstream(root_ / "Game" / "data" / "images" / "Icons" / "close.BMP") << "BM";
  EXPECT_EQ(Path(11000), game + "/data/images/Icons/close.BMP");
  EXPECT_EQ(Path(4), game + "/data/images/");
}

TEST_F(ImagePaths, LongPathsAreCutToTheBuffer) {
  // The 250 letters and the 28-character image suffix already make 278, beyond the buffer whatever
  // the root's length.
  std::string deep = (root_ / std::string(250, 'd')).string();
  SetInstallDir(deep);
  std::string path = Path(11000);
  EXPECT_EQ(path.size(), kPathMax - 1);
  EXPECT_EQ(path, (deep + "/Data/Images/icons/Close.bmp").substr(0, kPathMax - 1));
}

TEST(ImageModule, InstanceIsTheApplications) { EXPECT_EQ(GetBmpInstance(), dlopen(nullptr, RTLD_LAZY)); }

TEST(ImageCursors, GroupsImagesAndTheAnimatedCursor) {
  int images = 0;
  for (uint32_t id = 11005; id <= 11014; ++id) {
    auto group = platform::FindResource(platform::RT_GROUP_CURSOR, id);
    ASSERT_TRUE(group) << id;
    ASSERT_GE(group->size, 6u);
    EXPECT_EQ(Word(*group, 2), 2);  // cursor directory
    uint16_t count = Word(*group, 4);
    EXPECT_EQ(count, id == 11007 ? 2 : 1) << id;
    // A 6-byte header precedes 14-byte entries, so the two-image group takes 34 bytes.
    ASSERT_EQ(group->size, 6u + 14u * count);
    for (uint16_t i = 0; i < count; ++i) {
      size_t entry = 6 + 14 * i;
      EXPECT_EQ(Word(*group, entry), 32);
      // The height counts both stacked masks, 2 x 32.
      EXPECT_EQ(Word(*group, entry + 2), 64);
      auto image = platform::FindResource(platform::RT_CURSOR, Word(*group, entry + 12));
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size, Dword(*group, entry + 8));
      // Hotspot, then a 32 x 32 two-mask bitmap of two colours.
      ASSERT_EQ(image->size, 4u + 40u + 8u + 2u * 128u);
      EXPECT_LT(Word(*image, 0), 32);
      EXPECT_EQ(Dword(*image, 4), 40u);
      EXPECT_EQ(Dword(*image, 8), 32u);
      EXPECT_EQ(Dword(*image, 12), 64u);
      ++images;
    }
  }
  // Nine groups hold one image and 11007 holds two.
  EXPECT_EQ(images, 11);

  auto animated = platform::FindResource(21u, 11015u);
  ASSERT_TRUE(animated);
  const char* bytes = static_cast<const char*>(animated->data);
  EXPECT_EQ(std::string(bytes, 4), "RIFF");
  // The RIFF length leaves out its own 8-byte header.
  EXPECT_EQ(Dword(*animated, 4) + 8, animated->size);
  EXPECT_EQ(std::string(bytes + 8, 8), "ACONanih");
  EXPECT_EQ(Dword(*animated, 24), 4u);  // frames
}

}  // namespace
