// A synthetic installation of the predecessor product, made from scratch:
// one course file and one library file in the predecessor's layout (the
// container of the compiled files with the predecessor's slot table), a
// course picture, and the predecessor key's catalogue in the registry store
// (GREENHOLLOW_REGISTRY). Also the current product's reference library,
// built by the library builder from a small description.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/guid.h"

namespace testsupport::predecessor {

// What the synthetic course holds, for the tests' expectations.
struct CourseContents {
  static constexpr int kTextures = 2;       // texture 1 is marked for replacement
  static constexpr int kObjects = 1;
  static constexpr int kPanBlocks = 2;
  static constexpr int kLies = 1;
  static constexpr int kSounds = 1;
  static constexpr int kPatches = 2;
  static constexpr int kHoles = 18;
  static constexpr int kPanBearing = 90;
};

struct Options {
  std::string courseName = "Harrowgate Links";
  std::string libraryName = "Harrowgate";
  // Library slots the course names (all the same library); above 32 the
  // file claims more libraries than the format has.
  int librarySlots = 1;
  // Bytes cut from the end of the course file (0: whole).
  size_t truncateCourseBy = 0;
  // Whether the library file and its catalogue entry are made.
  bool writeLibraryFile = true;
  bool registerLibrary = true;
  bool writePicture = true;
};

struct Installation {
  std::filesystem::path folder;
  platform::GUID courseGuid{}, libraryGuid{};
  std::string courseKey, libraryKey;  // GUID strings
  std::filesystem::path courseFile, libraryFile, pictureFile;
  std::string courseName, libraryName;
};

// Writes the predecessor files under `folder` (made when missing) and the
// catalogue entries under HKEY_LOCAL_MACHINE's predecessor key.
Installation MakePredecessorInstallation(const std::filesystem::path& folder, const Options& options = {});

// The files alone.
std::vector<uint8_t> BuildLibraryFile(const platform::GUID& id, const std::string& name);
std::vector<uint8_t> BuildCourseFile(const platform::GUID& id, const std::string& name,
                                     const std::vector<platform::GUID>& libraries);

// The current product's reference library: two textures, the second with
// render property 0x200, built with the library builder at `quarrin` into
// `folder` and registered under Libraries\{D5E5986E-...}. False with the
// reason when the builder fails.
bool MakeReferenceLibrary(const std::filesystem::path& folder, const std::string& quarrin, std::string* why);

// The panorama bowl of the install folder (<install>/Courses/bowl.dds),
// compressed from a small TGA by the texture tool at `dxtex`.
bool MakeBowlTexture(const std::filesystem::path& installDir, const std::string& dxtex, std::string* why);

}  // namespace testsupport::predecessor
