/*
 * Separates a failed run of the texture tool from one that skipped some images.
 * RunTextureCompressor accepts full and partial success alike without saying which it was.
 * MissingCompressedTextures then looks for the DDS files on disk, so it must run after the tool,
 * and ReportMissingTextures prints its result.
 */
#include "converter/driver/missing_textures.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"

namespace holtmere {

namespace {
// The texture tool's status when some of its images could not be converted.
constexpr int kSomeImagesNotConverted = 1;
}  // namespace

bool RunTextureCompressor(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const platform::ProcessResult result = platform::RunProcess(argv);
  // The exit code counts only for a tool that started and was not ended by a signal.
  if (result.started && !result.signaled &&
      (result.exit_code == 0 || result.exit_code == kSomeImagesNotConverted))
    return true;
  std::fprintf(stderr, "%s: %s\n", argv[0].c_str(), platform::DescribeProcessResult(result).c_str());
  return false;
}

std::vector<std::string> MissingCompressedTextures(const std::string& workFolder,
                                                   const std::vector<std::string>& textures,
                                                   const std::vector<std::string>& panoramas) {
  std::vector<std::string> missing;
  for (const auto* list : {&textures, &panoramas})
    for (const std::string& name : *list) {
      // With an error code the check does not throw; a file whose status cannot be read counts as
      // missing.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(platform::JoinPath(workFolder, name + ".dds"), ec))
        missing.push_back(name);
    }
  return missing;
}

void ReportMissingTextures(const std::vector<std::string>& missing) {
  for (const std::string& name : missing)
    std::fprintf(stderr, "Holtmere: texture %s could not be converted; the course library holds it without an image\n",
                 name.c_str());
}

}  // namespace holtmere
