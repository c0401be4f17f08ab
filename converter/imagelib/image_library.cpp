/*
 * Loads an image codec library at run time and uses it to turn FSH textures into TGA files that
 * are then fitted for the texture tool. A single process-wide binding holds the loaded library and
 * its entry points; conversion looks each function up there, so binding has to succeed first, and
 * without it a conversion just returns false. Texture preparation walks the shared texture and
 * panorama tables twice: the first pass converts and records sizes, the second removes the sources
 * and rewrites the TGA files.
 */
#include "converter/imagelib/image_library.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "converter/image/rgb_image.h"
#include "converter/imagelib/tavro_callbacks.h"
#include "outside/tavro/tavro.h"
#include "outside/utils/debug_log.h"
#include "outside/utils/registry.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace holtmere {

// Must stay in the order of TavroSlot, because binding looks names up by index and stores each
// pointer in the slot of the same number.
const char* const kTavroEntryNames[kTavroSlotCount] = {
    "TAVRO_init",      "TAVRO_restore", "TAVRO_about",    "TAVRO_is",         "TAVRO_open",
    "TAVRO_info",      "TAVRO_read",    "TAVRO_close",    "TAVRO_wopen",      "TAVRO_write",
    "TAVRO_wclose",    "TAVRO_gopenstream", "TAVRO_gopen", "TAVRO_set",       "TAVRO_get",
    "TAVRO_find",      "TAVRO_count",   "TAVRO_freebitmap", "TAVRO_loadframe", "TAVRO_installcallbacks64",
    "TAVRO_open3",
};

namespace {

// Keeps the library together with the pointers into it, so that neither outlives the other.
struct Binding {
  platform::DynamicLibrary library;
  std::string path;
  // A slot stays null when the library has no such symbol.
  void* entries[kTavroSlotCount] = {};
  void* about = nullptr;  // TAVROabout, kept apart
};
std::unique_ptr<Binding> g_binding;

// Casts a slot to the caller's function type and passes null through, so callers test the result.
// Nothing checks that F matches the slot.
template <typename F>
F Entry(TavroSlot slot) {
  return reinterpret_cast<F>(ImageLibraryEntry(slot));
}

void Debug(const std::string& text) {
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File, text.c_str());
}

// Keeps a name from leading out of the folder it is joined to. ".." is refused anywhere, so "a..b"
// fails too. The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names, from looking like
// control characters where char is signed.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return name.find("..") == std::string::npos;
}

// The order is the search priority. A program at /opt/app/bin/tool gives /opt/app/bin, then
// /opt/app/lib, then the install folder's lib; if the link cannot be read, only the last is left.
std::vector<std::filesystem::path> LibraryFolders() {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    folders.push_back(exe.parent_path());
    folders.push_back(exe.parent_path().parent_path() / "lib");
  }
  const std::string install = GetInstallDir();
  if (!install.empty()) folders.push_back(std::filesystem::path(install) / "lib");
  return folders;
}

// Tries all three file names in one folder before moving to the next, and for each the exact
// spelling before the one that ignores case. Returns an empty string when nothing matches.
std::string FindLibrary(const std::string& name) {
  const std::string files[] = {"lib" + name + ".so", name + ".so", name};
  for (const auto& folder : LibraryFolders()) {
    for (const std::string& file : files) {
      const auto candidate = folder / file;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
      if (auto resolved = platform::ResolveCaseInsensitive(candidate)) {
        if (std::filesystem::is_regular_file(*resolved, ec)) return resolved->string();
      }
    }
  }
  return {};
}

bool IsPlainFileName(const char* name) { return PlainName(name); }

}  // namespace

bool ImageLibraryBound() { return g_binding != nullptr; }

// The static empty string gives the reference something to refer to when nothing is bound. A
// reference to a bound path lasts only until the library is unbound.
const std::string& ImageLibraryPath() {
  static const std::string none;
  return g_binding ? g_binding->path : none;
}

void* ImageLibraryEntry(TavroSlot slot) {
  if (!g_binding || slot < 0 || slot >= kTavroSlotCount) return nullptr;
  return g_binding->entries[slot];
}

// Drops any earlier binding first, so a failure leaves nothing bound even if a library was in use
// before the call.
bool BindImageLibrary() {
  UnbindImageLibrary();
  const char* chosen = std::getenv("TAVRO_DRIVERNAME");
  const std::string name = chosen && *chosen ? chosen : "tavro";
  if (!PlainName(name)) {
    stdprintf("error - image library name \"%s\" is not a plain library name\n", name.c_str());
    return false;
  }
  const std::string path = FindLibrary(name);
  if (path.empty()) {
    Debug("image library \"" + name + "\" not found");
    return false;
  }
  auto binding = std::make_unique<Binding>();
  if (!binding->library.Open(path)) {
    Debug("image library " + path + ": " + binding->library.Error());
    return false;
  }
  binding->path = path;
  // Missing symbols are not an error here; only init is required, further down.
  for (int i = 0; i < kTavroSlotCount; ++i) binding->entries[i] = binding->library.Symbol(kTavroEntryNames[i]);
  binding->about = binding->library.Symbol("TAVROabout");
  // Has to come before the calls below, because Entry reads the global binding.
  g_binding = std::move(binding);

  // The services are handed over before init, so the library already has them when it starts up.
  if (auto install = Entry<TAVRO_installcallbacks64_fn>(kTavroInstallcallbacks64)) {
    install(ImageLibraryCallbacks());
  } else {
    stdprintf("error - old tavro dll!\n");
  }
  auto init = Entry<TAVRO_init_fn>(kTavroInit);
  if (!init || init() == 0) {
    Debug("image library " + path + ": init is missing or failed");
    // Released without calling restore, since init did not succeed.
    g_binding.reset();
    return false;
  }
  return true;
}

void UnbindImageLibrary() {
  if (!g_binding) return;
  // Runs while the library is still loaded; the reset that follows drops the code it calls.
  if (auto restore = Entry<TAVRO_restore_fn>(kTavroRestore)) restore();
  g_binding.reset();
}

// Opens the source, then reads and writes it frame by frame. Every frame goes to the same target
// path, and the size record ends up with the last frame that got a pixel buffer. True does not
// mean something was written: a source whose frames are all skipped also returns true.
bool ConvertImageFile(const char* source, const char* target, SizeRecord* sizeRecord) {
  if (!source || !target) return false;
  // The extension is the text after the first '.' of the target's file name.
  const std::string targetPath = target;
  // Searching after the last slash keeps a dot in a folder name out of it: "/w.d/gras.tga" gives
  // "tga", while "/w.d/a.b.tga" gives "b.tga".
  const size_t nameStart = targetPath.find_last_of('/') == std::string::npos ? 0 : targetPath.find_last_of('/') + 1;
  const size_t dot = targetPath.find('.', nameStart);
  const std::string stem = dot == std::string::npos ? targetPath : targetPath.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : targetPath.substr(dot + 1);
  const std::string output = dot == std::string::npos ? targetPath : stem + "." + extension;

  auto gopenStream = Entry<TAVRO_gopen_fn>(kTavroGopen);
  auto is = Entry<TAVRO_is_fn>(kTavroIs);
  char text[256] = {};
  void* stream = gopenStream ? gopenStream(source, text) : nullptr;
  if (!stream) return false;
  if (!is || is(stream) == 0) {
    gclose(stream);
    return false;
  }

  void* image = nullptr;
  int frames = 0;
  // The 4-argument open is preferred. With neither form present the frame count stays 0 and the
  // loop is skipped.
  if (auto open = Entry<TAVRO_open_fn>(kTavroOpen)) {
    frames = open(&image, stream, source, 0);
  } else if (auto open3 = Entry<TAVRO_open3_fn>(kTavroOpen3)) {
    frames = open3(&image, stream, source);
  }
  auto get = Entry<TAVRO_get_fn>(kTavroGet);
  auto set = Entry<TAVRO_set_fn>(kTavroSet);
  auto info = Entry<TAVRO_info_fn>(kTavroInfo);
  auto read = Entry<TAVRO_read_fn>(kTavroRead);
  auto find = Entry<TAVRO_find_fn>(kTavroFind);
  auto wopen = Entry<TAVRO_wopen_fn>(kTavroWopen);
  auto write = Entry<TAVRO_write_fn>(kTavroWrite);
  auto wclose = Entry<TAVRO_wclose_fn>(kTavroWclose);
  auto close = Entry<TAVRO_close_fn>(kTavroClose);
  // Fetched once, then handed back before each frame and again after the loop, so no frame starts
  // with settings left by the one before.
  void* settings = get ? get() : nullptr;

  bool ok = true;
  for (int f = 0; f < frames; ++f) {
    if (set) set(settings);
    TavroInfo* frame = info ? info(image, f) : nullptr;
    if (!frame) continue;
    // 64-bit arithmetic keeps the products from overflowing before the limit check: 32768 x 32768
    // at 32 bits is 2^35 bits, too many for a 32-bit int. A 256 x 256 frame at 8 bits gives a
    // pitch of 256 and 65536 bytes.
    const int64_t w = frame->width, h = frame->height, bits = frame->bitsPerPixel;
    const int64_t pitch = w * bits / 8;
    const int64_t bytes = w * h * bits / 8;
    // Besides frames of height 1, this skips sizes that galloc's int argument could not hold.
    if (h == 1 || w <= 0 || h <= 0 || bits <= 0 || bytes <= 0 || bytes > INT32_MAX) {
      gfree(frame);
      continue;
    }
    void* pixels = galloc(int(bytes));
    if (!pixels) {
      gfree(frame);
      continue;
    }
    if (read) read(image, frame, pixels, int(pitch));
    if (sizeRecord) *sizeRecord = SizeRecord{int(w), int(h)};
    if (!find || find(extension.c_str(), 0) == 0) {
      // The result is not used; the call is made for the writer it selects inside the library.
      if (find) find("fsh", 0);
    }
    void* handle = gwopen(output.c_str());
    if (!handle) {
      // A target that cannot be opened fails the whole call, but the remaining frames are still
      // tried.
      ok = false;
    } else {
      void* writer = nullptr;
      if (wopen) wopen(&writer, handle, output.c_str(), 1);
      if (write) write(writer, frame, pixels, int(pitch));
      if (wclose) wclose(writer);
      if (!gclose(handle)) ok = false;
    }
    gfree(pixels);
    gfree(frame);
  }
  if (set) set(settings);
  // The image is closed before the stream it was opened from.
  if (close) close(image);
  gclose(stream);
  return ok;
}

namespace {

// Does one pass's work for one name: with `convert` it makes the TGA, without it it deletes the
// FSH file and refits the TGA. The name is checked before any path is built, since the paths are
// used to delete and overwrite files.
void PrepareOne(const std::string& workFolder, const char* name, SizeRecord* size, bool convert) {
  if (!IsPlainFileName(name)) {
    Debug(std::string("texture name \"") + name + "\" is not a plain file name; passed over");
    return;
  }
  const std::string fsh = platform::JoinPath(workFolder, std::string(name) + ".fsh");
  const std::string tga = platform::JoinPath(workFolder, std::string(name) + ".tga");
  if (convert) {
    std::string source = fsh;
    if (auto resolved = platform::ResolveCaseInsensitive(fsh)) source = resolved->string();
    // The result is not needed, because the second pass looks for the TGA itself.
    ConvertImageFile(source.c_str(), tga.c_str(), size);
    return;
  }
  if (auto resolved = platform::ResolveCaseInsensitive(fsh)) std::remove(resolved->c_str());
  RgbImage image;
  if (::access(tga.c_str(), F_OK) == 0 && image.ReadTga(tga.c_str())) {
    // The recorded size is not updated, so it keeps the converted size: a 100 x 30 texture is
    // fitted to 128 x 32 but still listed as 100 x 30.
    image.ResizePow2(0);
    if (!image.WriteTgaKeyed(tga.c_str())) Debug("cannot rewrite " + tga);
  }
}

}  // namespace

bool PrepareTextures(const std::string& workFolder) {
  // All conversions finish before the first deletion, so a name listed twice still finds its FSH
  // file the second time and gets its size recorded.
  for (int pass = 0; pass < 2; ++pass) {
    const bool convert = pass == 0;
    for (int row = g_textureTable.firstConvertedRow; row < g_textureTable.rowCount && row < TextureTable::kRows; ++row) {
      if (row < 0) continue;
      PrepareOne(workFolder, g_textureTable.names[row], &g_textureTable.sizes[row], convert);
    }
    // The list ends at the first empty name. All panorama images share one size record, so the
    // last one converted sets it.
    for (int i = 0; i < PanoramaTable::kNames && g_panorama.names[i][0]; ++i) {
      PrepareOne(workFolder, g_panorama.names[i], &g_panorama.size, convert);
    }
  }
  return true;
}

}  // namespace holtmere
