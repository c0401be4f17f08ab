/*
 * Rebuilds each library of a course in the new format and records how its items were changed. For
 * each slot, ConvertLibrary registers the library, exports its pictures and sounds with an INI
 * description to a temporary folder, and runs the texture tool and then the library builder on
 * them. A library already converted skips the build but still gets its records. The item numbering
 * fixed during the export must match the one in the object records, because the compiled course
 * finds its objects by it.
 */
#include "legacyconverter/convert/library_converter.h"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "legacyconverter/convert/targa_image.h"
#include "outside/utils/dib.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/power_of_2.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace Sablemoor {

namespace {

std::string Numbered(const char* stem, int n, const char* extension) {
  return stem + std::to_string(n) + "." + extension;
}

// Loads a decoded image into a TargaImageC; false when it did not decode.
bool ToTarga(const CDib& dib, TargaImageC* image) { return dib.IsValid() && image->Load(&dib); }

}  // namespace

// Control characters become blanks, so a line break inside a name cannot start a new line in the
// INI file. The unsigned cast keeps bytes from 0x80 up from counting as negative and being
// replaced too.
std::string IniValue(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Makes a library name usable as a single file name: path separators become underscores, so the
// file stays in the temporary folder. "../A:B" turns into "_._A_B".
std::string SafeFileTitle(const std::string& name) {
  std::string out = name.empty() ? std::string("library") : name;
  for (char& c : out) {
    // isalnum is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be.
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.')) c = '_';
  }
  if (out[0] == '.') out[0] = '_';
  return out;
}

// printf takes its decimal separator from the current locale, so the ForceLocale object has to
// live across the call. %g keeps six significant digits: 0.3333333 is written as 0.333333.
std::string IniFloat(float value) {
  ForceLocale c;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

// A failure to make the folder leaves m_TempFolder empty, which ConvertLibraries reports, as a
// constructor cannot return it.
LibraryConverterC::LibraryConverterC(ConverterC& converter) : m_Converter(converter) {
  if (auto folder = platform::MakeTempDirectory("sablemoor")) m_TempFolder = folder->string() + "/";
}

LibraryConverterC::~LibraryConverterC() {
  if (!m_TempFolder.empty()) platform::RemoveTree(m_TempFolder);
}

// Stops at the first slot that fails, leaving the reason in *why. Libraries converted before it
// keep their files and catalogue entries.
bool LibraryConverterC::ConvertLibraries(OldCourseManagerC& course, std::string* why) {
  if (m_TempFolder.empty()) return *why = "no temporary folder can be made", false;
  for (int slot = 0; slot < course.GetLibraryCount(); ++slot) {
    LibraryC* library = course.GetLibrary(slot);
    if (!library) return *why = "library slot " + std::to_string(slot) + " is not open", false;
    SetLibrary(library);
    if (!ConvertLibrary(why)) return false;
  }
  return true;
}

// Clears what belongs to the previous library. Leftover names would shift the counts that
// DeleteTemporaryFiles works from, and leftover compression entries would hand the texture tool
// files that are already deleted.
void LibraryConverterC::SetLibrary(LibraryC* library) {
  m_Library = library;
  m_TextureNames.clear();
  m_PanoramaNames.clear();
  m_LieNames.clear();
  m_IniPath.clear();
  m_CompressionList.clear();
  m_WroteLibraryEntry = false;
}

bool LibraryConverterC::ConvertLibrary(std::string* why) {
  m_Converter.SetStatus("Converting Library '" + m_Library->GetName() + "'...");
  const bool build = RegisterLibrary();
  // The mapping and records below are made even without a build, since the converter's maps were
  // emptied for this course.
  if (build) {
    // The builder runs only when the description was written. The temporary files go either way,
    // before the next library reuses names such as tex0.tga.
    const bool built = WriteLibraryIni(why) && RunLibraryBuilder(why);
    DeleteTemporaryFiles();
    if (!built) {
      // The map stays (a later conversion builds the library again), but no
      // catalogue entry is left for a library that has no file.
      const std::string key = std::string(GetProductKey()) + "\\Libraries";
      platform::HKEY parent = nullptr;
      if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, platform::KEY_ALL_ACCESS, &parent) == 0) {
        platform::RegDeleteKey(parent, CGUIDUtils::StringFromGUID(m_ConvertedGuid).c_str());
        platform::RegCloseKey(parent);
      }
      *why = "the library '" + m_Library->GetName() + "' could not be built: " + *why;
      return false;
    }
    CorrectRegisteredFileName();
  }
  // Reached only when no build failed, so a library whose build failed is not offered to the
  // course.
  m_Converter.AddLibraryMapping(m_PredecessorGuid, m_ConvertedGuid);
  AddObjectRecords();
  AddTextureRecords();
  return true;
}

// Returns true when the library has to be built. The GUID pair is kept in the registry, so a later
// course using the same library finds the earlier conversion.
bool LibraryConverterC::RegisterLibrary() {
  m_PredecessorGuid = m_Library->GetId();
  const std::string predecessor = CGUIDUtils::StringFromGUID(m_PredecessorGuid);
  CRegistry map(platform::HKEY_LOCAL_MACHINE);
  map.OpenKey(kConvertedLibraryMap);
  map.OpenKey(predecessor.c_str());
  std::string mapped;
  if (map.GetString("Greenhollow lib", mapped) && CGUIDUtils::GUIDFromString(mapped.c_str(), &m_ConvertedGuid)) {
    CRegistry libraries(platform::HKEY_LOCAL_MACHINE, "Libraries");
    // A mapping alone is not enough: without a catalogue entry the library is built again, under
    // the GUID it was given before.
    if (libraries.KeyExists(CGUIDUtils::StringFromGUID(m_ConvertedGuid).c_str())) return false;
  } else {
    CGUIDUtils::CreateGUID(&m_ConvertedGuid);
  }
  const std::string converted = CGUIDUtils::StringFromGUID(m_ConvertedGuid);
  CRegistry old(platform::HKEY_LOCAL_MACHINE, kPredecessorLibraries, predecessor.c_str());
  old.GetString("Name", m_LibraryName);
  old.GetString("FileName", m_LibraryFileName);
  map.SetString("Greenhollow Lib", converted.c_str());
  const auto found = platform::ResolveCaseInsensitive(m_LibraryFileName);
  if (!found || !fs::is_regular_file(*found)) {
    platform::MessageBox(nullptr, "Can't find the old library.  Reinstall the libraries.", kMessageCaption,
                         platform::MB_OK);
    return false;
  }
  // From here on the member holds the converted library's path instead of the predecessor's. The
  // file keeps its name as spelled on disk.
  m_LibraryFileName = GetConvertedFolder() + "/" + found->filename().string();
  CRegistry entry(platform::HKEY_LOCAL_MACHINE, "Libraries");
  entry.OpenKey(converted.c_str());
  entry.SetString("Name", m_LibraryName.c_str());
  entry.SetString("FileName", m_LibraryFileName.c_str());
  entry.SetLong("Hide", 1);
  m_WroteLibraryEntry = true;
  return true;
}

// Collapses repeated slashes one at a time: "a///b" becomes "a//b", then "a/b". Each pass removes
// a character, so the loop ends.
void LibraryConverterC::CorrectRegisteredFileName() {
  CRegistry entry(platform::HKEY_LOCAL_MACHINE, "Libraries");
  entry.OpenKey(CGUIDUtils::StringFromGUID(m_ConvertedGuid).c_str());
  std::string file;
  if (!entry.GetString("FileName", file)) return;
  for (size_t at; (at = file.find("//")) != std::string::npos;) file.erase(at, 1);
  entry.SetString("FileName", file.c_str());
}

// Textures, objects and panorama blocks share one run of "tex" numbers. With 10 textures, 4
// objects and 3 blocks they take 0 to 9, 10 to 13 and 14 to 16.
bool LibraryConverterC::WriteLibraryIni(std::string* why) {
  LibraryC& lib = *m_Library;
  m_IniPath = TempFile(SafeFileTitle(lib.GetName()) + ".ini");
  const int T = lib.GetTextureCount(), O = lib.GetObjectCount(), P = lib.GetPanBlockCount();
  const int L = lib.GetNumLieIndicators(), S = lib.GetSoundCount();
  auto save = [&](TargaImageC& image, const std::string& tga, bool compress) {
    image.Save(TempFile(tga));
    if (compress) m_CompressionList.push_back(TempFile(tga));
  };
  // Decodes an item, fits it and saves it under its TGA name; an item that
  // does not decode leaves no file (the builder keeps its entry without data).
  auto exportImage = [&](const ItemBytes& item, bool (*decode)(CDib&, const ItemBytes&),
                         const std::function<void(TargaImageC&)>& fit, const std::string& tga, bool compress) {
    CDib dib;
    TargaImageC image;
    // Leaves before anything is saved or queued for compression. The caller adds the item's name
    // all the same, so later items keep their numbers.
    if (!item || !decode(dib, item) || !ToTarga(dib, &image)) return;
    fit(image);
    save(image, tga, compress);
  };
  auto texture = [](CDib& d, const ItemBytes& b) { return d.LoadTexture(b.data, b.size); };
  auto object = [](CDib& d, const ItemBytes& b) { return d.LoadObject(b.data, b.size); };
  auto bitmap = [](CDib& d, const ItemBytes& b) { return d.Load(b.data, b.size); };
  for (int i = 0; i < T; ++i) {
    exportImage(lib.GetTexture(i), texture, [](TargaImageC& t) { t.FitPowerOfTwo(); }, Numbered("tex", i, "tga"), true);
    m_TextureNames.push_back(Numbered("tex", i, "dds"));
  }
  for (int i = 0; i < L; ++i) {
    // Lie indicators are not queued for the texture tool, which is why their listed names stay TGA
    // while the others are DDS.
    exportImage(lib.GetLieIndicator(i), bitmap, [](TargaImageC& t) { t.FitLieIndicator(); }, Numbered("lie", i, "tga"),
                false);
    m_LieNames.push_back(Numbered("lie", i, "tga"));
  }
  for (int i = 0; i < O; ++i) {
    short width = 0, height = 0;
    float scale = 1;
    // AddObjectRecords repeats this calculation later, so the picture saved here and the size
    // recorded for the course agree.
    ComputeObjectSize(i, &width, &height, &scale, nullptr);
    exportImage(lib.GetLargeObject(i), object, [&](TargaImageC& t) { t.ResampleObject(width, height, scale); },
                Numbered("tex", T + i, "tga"), true);
    m_TextureNames.push_back(Numbered("tex", T + i, "dds"));
  }
  m_TallestPanBlock = 0;
  // The tallest block has to be known before the first one is exported, because all of them are
  // padded to that height.
  for (int j = 0; j < P; ++j)
    if (const tagPanoramaBlock* d = lib.GetPanBlockDesc(j, true); d && d->height > m_TallestPanBlock)
      m_TallestPanBlock = d->height;
  for (int j = 0; j < P; ++j) {
    exportImage(lib.GetPanBlock(j, true), object,
                [this](TargaImageC& t) {
                  t.PadRows(static_cast<int>(m_TallestPanBlock));
                  t.RemoveBackground();
                  t.FitPowerOfTwo();
                },
                Numbered("tex", T + O + j, "tga"), true);
    m_PanoramaNames.push_back(Numbered("tex", T + O + j, "dds"));
  }
  // Runs once all pictures are saved, as the tool gets the whole list in a single call.
  if (!RunTextureCompressor(why)) return false;
  for (int i = 0; i < S; ++i) {
    const ItemBytes sound = lib.GetSound(i);
    // A sound without data still leaves an empty WAV file under its number.
    std::ofstream wav(TempFile(Numbered("Sound", i, "wav")), std::ios::binary);
    if (sound) wav.write(reinterpret_cast<const char*>(sound.data), static_cast<std::streamsize>(sound.size));
  }
  const std::string text = LibraryIniText();
  std::ofstream ini(m_IniPath, std::ios::binary | std::ios::trunc);
  ini << text;
  // Closed before the check, so a write that fails only when the buffer is flushed is noticed, and
  // the builder later reads a complete file.
  ini.close();
  if (!ini) return *why = "cannot write the library description " + m_IniPath, false;
  return true;
}

bool LibraryConverterC::RunTextureCompressor(std::string* why) {
  const std::string install = GetInstallDir();
  if (install.empty()) return *why = "InstallDir is not set", false;
  // With nothing to compress the tool is not started, which counts as success.
  if (m_CompressionList.empty()) return true;
  std::vector<std::string> argv = {install + "/bin/dxtex", "DXT1", "-b", "-m"};
  argv.insert(argv.end(), m_CompressionList.begin(), m_CompressionList.end());
  const platform::ProcessResult result = platform::RunProcess(argv);
  if (!result.Succeeded()) return *why = "the texture tool failed (" + platform::DescribeProcessResult(result) + ")", false;
  return true;
}

bool LibraryConverterC::RunLibraryBuilder(std::string* why) {
  const std::string install = GetInstallDir();
  if (install.empty()) return *why = "InstallDir is not set", false;
  const platform::ProcessResult result = platform::RunProcess({install + "/bin/Quarrin", m_IniPath});
  if (!result.Succeeded())
    return *why = "the library builder failed (" + platform::DescribeProcessResult(result) + ")", false;
  return true;
}

// Names are worked out again from the counts, so this must run before SetLibrary clears the lists.
// Files that were never made are no problem, since removal errors are ignored.
void LibraryConverterC::DeleteTemporaryFiles() {
  std::error_code ec;
  const size_t textures = m_TextureNames.size() + m_PanoramaNames.size();
  for (size_t n = 0; n < textures; ++n)
    for (const char* extension : {"bmp", "tga", "dds"}) fs::remove(TempFile(Numbered("tex", int(n), extension)), ec);
  for (size_t n = 0; n < m_LieNames.size(); ++n)
    for (const char* extension : {"bmp", "tga", "dds"}) fs::remove(TempFile(Numbered("lie", int(n), extension)), ec);
  for (int i = 0; m_Library && i < m_Library->GetSoundCount(); ++i) fs::remove(TempFile(Numbered("Sound", i, "wav")), ec);
  if (!m_IniPath.empty()) fs::remove(m_IniPath, ec);
}

// Picks the converted picture size and one scale for both directions, so the object keeps its
// proportions. Take W 80 and H 100, with W2 64 and H2 128: the ratios are 0.8 and 1.28, so s is
// 0.8 and H2 is chosen again from 100 * 0.8 = 80. If that gives 128, r is 128 / 80 = 1.6.
void LibraryConverterC::ComputeObjectSize(int object, short* width, short* height, float* scale, float* ratio) {
  const ItemBytes record = m_Library->GetLargeObject(object);
  const int W = record.size >= 4 ? LoadI16(record.data, 0) : 0;
  const int H = record.size >= 4 ? LoadI16(record.data, 2) : 0;
  int W2 = CPowerOf2::Closest(W, 1024, 1.5f), H2 = CPowerOf2::Closest(H, 1024, 1.5f);
  float s = 1.0f, r = 1.0f;
  // A size that already fits keeps scale and ratio 1. The tests for positive values keep the
  // divisions below away from zero.
  if ((W2 != W || H2 != H) && W > 0 && H > 0) {
    const float rW = static_cast<float>(W2) / static_cast<float>(W), rH = static_cast<float>(H2) / static_cast<float>(H);
    if (rW < rH) {
      s = rW;
      H2 = CPowerOf2::Next(static_cast<int>(static_cast<float>(H) * rW), 1024);
    } else {
      s = rH;
      W2 = CPowerOf2::Next(static_cast<int>(static_cast<float>(W) * rH), 1024);
    }
    // Objects are not enlarged: when both ratios are above 1, the scale stays 1 and the picture
    // area is larger than the object.
    s = std::min(s, 1.0f);
    r = static_cast<float>(H2) / (s * static_cast<float>(H));
  }
  *width = static_cast<short>(W2);
  *height = static_cast<short>(H2);
  *scale = s;
  // The export has no use for the ratio and passes null.
  if (ratio) *ratio = r;
}

// Averages the two directions' scales: for 100 x 64 resized to 128 x 64 it is (1.28 + 1) / 2 =
// 1.14. A record too short for its size, or with a size that is not positive, gives 1.
float LibraryConverterC::ComputeTextureScale(int texture) {
  const ItemBytes record = m_Library->GetTexture(texture);
  const int w = record.size >= 4 ? LoadI16(record.data, 0) : 0;
  const int h = record.size >= 4 ? LoadI16(record.data, 2) : 0;
  if (w <= 0 || h <= 0) return 1.0f;
  return (static_cast<float>(CPowerOf2::Closest(w, 1024, 1.0f)) / static_cast<float>(w) +
          static_cast<float>(CPowerOf2::Closest(h, 1024, 1.0f)) / static_cast<float>(h)) *
         0.5f;
}

void LibraryConverterC::AddObjectRecords() {
  const int T = m_Library->GetTextureCount();
  for (int i = 0; i < m_Library->GetObjectCount(); ++i) {
    short width = 0, height = 0;
    float scale = 1, ratio = 1;
    ComputeObjectSize(i, &width, &height, &scale, &ratio);
    // Objects follow the textures in the converted library, so with 10 textures object 3 becomes
    // number 13.
    m_Converter.AddObjectRecord(m_PredecessorGuid, i, m_ConvertedGuid, T + i, scale, width, height, ratio);
  }
}

void LibraryConverterC::AddTextureRecords() {
  for (int i = 0; i < m_Library->GetTextureCount(); ++i)
    m_Converter.AddTextureRecord(m_PredecessorGuid, m_ConvertedGuid, i, ComputeTextureScale(i));
}

}  // namespace Sablemoor
