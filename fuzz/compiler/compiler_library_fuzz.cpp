// Feeds arbitrary bytes as the file of a registered library to the course
// compiler: a course naming one of its objects, one terrain texture and its
// panorama is written, which reads and copies what the library holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "outside/compiler/compiler.h"
#include "outside/utils/registry.h"
#include "formats/course/catalogue_keys.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempDir dir("fuzz_compiler_library_");
  static testsupport::ScopedRegistry registry(dir.path() / "registry");
  static GUID library = [] {
    GUID g{};
    for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&g)[i] = uint8_t(0x10 + i);
    const std::string key = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, g);
    CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, key.c_str());
    const std::string file = (dir.path() / "input.lib").string();
    entry.SetValue(formats::kCatalogueName, reinterpret_cast<const unsigned char*>("fuzz"), 5, platform::REG_SZ);
    entry.SetValue(formats::kCatalogueFilename, reinterpret_cast<const unsigned char*>(file.c_str()),
                   static_cast<unsigned long>(file.size() + 1), platform::REG_SZ);
    return g;
  }();
  if (!testsupport::WriteFile(dir.path() / "input.lib", std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();

  GUID course{};
  GameCompiler compiler(&course, 0.0f, 0.0f, 1000.0f, 1000.0f, "fuzz", 2000);
  compiler.ShowErrors(false);
  const short object = size > 0 ? short(data[0] % 8) : 0;
  compiler.AddObject(100, 0, 100, object, &library, 100, 0, 0, 16, 16);
  D3DVERTEX vertices[3] = {};
  vertices[1].x = 100;
  vertices[2].z = 100;
  int32_t indices[3] = {0, 1, 2};
  compiler.AddTerrainPolys(size > 1 ? data[1] % 8 : 0, &library, 3, vertices, 1, indices);
  compiler.AddPanorama(&library);
  compiler.Write((dir.path() / "course.kqd").c_str(), nullptr);
  return 0;
}
