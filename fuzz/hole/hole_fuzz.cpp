// The input is a whole hole archive. It is written to a file of this process
// (the loader reads archives from disk) and loaded; grids of up to 64 x 64
// cells are also triangulated.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converter/archive/archive_files.h"
#include "converter/hole/hole_model.h"
#include "testsupport/temp_dir.h"

using namespace holtmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempDir dir("fuzz_hole_");
  static const std::string folder = dir.path().string();
  const std::string path = folder + "/H01.hbf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ConvertRequest request{};
  std::strcpy(request.name, "H01.hbf");
  std::snprintf(request.folder, sizeof request.folder, "%s", folder.c_str());
  SetDominantTerrainType(3);
  HoleModel model;
  if (model.LoadHoleFile(&request) && int64_t(model.width()) * model.height() <= 64 * 64) {
    std::vector<TerrainGroup> groups;
    model.TriangulateHole(&groups);
  }
  while (HasCurrentArchive()) CloseArchive();
  return 0;
}
