// Parsers of old course input: FSH texture archives split into BMP images,
// TGA files, hole descriptions (the input is packed first, as the files are
// stored), and the image library reading FSH images through the services.
// Inputs that name files are written to a folder of this process first.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "testsupport/archive_encoders.h"
#include "converter/state/conversion_tables.h"
#include "converter/course_input/hole_script.h"
#include "converter/image/fsh_textures.h"
#include "converter/image/rgb_image.h"
#include "converter/imagelib/tavro_callbacks.h"
#include "outside/tavro/tavro.h"
#include "testsupport/temp_dir.h"

extern "C" {
// C linkage keeps these names unmangled, so the definitions must have it too.
int TAVRO_installcallbacks64(const TavroCallbacks*);
void* TAVRO_gopen(const char*, char*);
int TAVRO_is(void*);
int TAVRO_open(void**, void*, const char*, int);
TavroInfo* TAVRO_info(void*, int);
int TAVRO_read(void*, TavroInfo*, void*, int);
int TAVRO_close(void*);
}

using namespace holtmere;

namespace {

const std::string& Folder() {
  static const testsupport::TempDir dir("fuzz_oldcourse_");
  static const std::string folder = dir.path().string();
  return folder;
}

// The FSH build has no call to this function, hence maybe_unused; the other three builds write
// their input through it.
[[maybe_unused]] std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_FSH)
  // The tables outlive one call, so they are reset to keep an input's result independent of those
  // run before it.
  ResetConversionTables();
  formats::FshArchive archive;
  archive.Parse(data, size);
  // Inputs of 4096 bytes or more are only parsed, which bounds the work spent on extraction.
  if (size < 4096) ExtractFshTextures(data, size, Folder());
#elif defined(FUZZ_TGA)
  const std::string path = WriteInput("in.tga", data, size);
  RgbImage image;
  // The product is taken in 64 bits because two large int sizes could overflow. An image of 64 x
  // 64 is just let through; 65 x 64 is not.
  if (image.ReadTga(path.c_str()) && int64_t(image.width()) * image.height() <= 4096) {
    image.ResizePow2(0);
    image.WriteTgaKeyed((Folder() + "/out.tga").c_str());
  }
#elif defined(FUZZ_HOLE_SCRIPT)
  // The initialiser runs on the first input only; the five rows then stay in place for all later
  // ones.
  static bool once = [] {
    ResetConversionTables();
    for (const char* name : {"a", "b_texture.bmp", "sky01", "sky02", "tree"}) AppendTextureRow(name);
    return true;
  }();
  (void)once;
  // Packing here lets changes to the input reach the script parser instead of mostly failing in
  // the unpacking.
  const testsupport::encoders::Bytes packed = testsupport::encoders::PackLz(testsupport::encoders::Bytes(data, data + size));
  WriteInput("H01.hnf", packed.data(), packed.size());
  ConvertRequest request{};
  std::strcpy(request.name, "H01.hnf");
  std::snprintf(request.folder, sizeof request.folder, "%s", Folder().c_str());
  // This flag is global, so a value set by an earlier input would otherwise carry over.
  g_panorama.seen = false;
  ParseHoleScript(&request, size % 2 == 0);
#elif defined(FUZZ_TAVRO)
  // As a static initialiser this runs once, ahead of the first library call that follows.
  static bool installed = TAVRO_installcallbacks64(ImageLibraryCallbacks());
  (void)installed;
  SetImageLibraryMessageSink([](const char*) {});
  const std::string path = WriteInput("in.fsh", data, size);
  char text[256];
  void* stream = TAVRO_gopen(path.c_str(), text);
  if (!stream) return 0;
  if (TAVRO_is(stream)) {
    void* image = nullptr;
    const int frames = TAVRO_open(&image, stream, path.c_str(), 0);
    // A count of zero or less skips the loop, and a large one is cut off at eight frames.
    for (int f = 0; f < frames && f < 8; ++f) {
      TavroInfo* info = TAVRO_info(image, f);
      if (!info) continue;
      // The limit equals 256 x 256 pixels, or 262144 bytes at four bytes each, so for positive
      // sizes the int product below cannot overflow.
      if (int64_t(info->width) * info->height <= 65536) {
        void* pixels = galloc(info->width * info->height * 4);
        if (pixels) {
          TAVRO_read(image, info, pixels, info->width * 4);
          gfree(pixels);
        }
      }
      // Each frame's info is released here by the caller, also when its pixels were too many to
      // read.
      gfree(info);
    }
    // The image was opened on the stream, so it is closed before the stream is.
    TAVRO_close(image);
  }
  gclose(stream);
#endif
  return 0;
}
