// Feeds arbitrary text as a library description in a folder that holds a
// texture, an image and a sound it may name; the library is written and
// registered in a store of this process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "outside/quarrin/library_builder.h"
#include "testsupport/file_io.h"
#include "testsupport/image_builders.h"
#include "testsupport/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testsupport::TempDir dir("fuzz_library_description_");
  static testsupport::ScopedRegistry registry(dir.path() / "registry");
  static const std::filesystem::path work = [] {
    const std::filesystem::path w = dir.path() / "work";
    std::filesystem::create_directories(w);
    std::string dds(192, 'd');
    dds.replace(0, 4, "DDS ");
    dds[12] = 8, dds[16] = 8;
    if (!testsupport::WriteFile(w / "a.dds", dds) || !testsupport::WriteFile(w / "s.wav", "RIFF....WAVE") ||
        !testsupport::WriteFile(w / "b.tga",
                                testsupport::images::Tga(2, 2, 2, 24, testsupport::images::Bytes(12, 0x40))))
      std::abort();
    return w;
  }();
  if (!testsupport::WriteFile(work / "lib.ini", std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  BuildLibrary((work / "lib.ini").string());
  return 0;
}
