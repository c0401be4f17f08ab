// The export of one predecessor library for the library builder: textures,
// lie indicators, objects and panorama blocks as TGA files (compressed by
// the texture tool), sounds as WAV files, and the library description; then
// the builder is run and the temporary files removed. Every library of the
// course, built or not, leaves its mapping and its object and texture
// records with the converter.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "legacyconverter/convert/converter.h"

namespace Sablemoor {

class LibraryConverterC {
 public:
  // The temporary folder is a new private folder (mkdtemp), removed with
  // everything in it when the converter goes.
  explicit LibraryConverterC(ConverterC& converter);
  ~LibraryConverterC();
  LibraryConverterC(const LibraryConverterC&) = delete;
  LibraryConverterC& operator=(const LibraryConverterC&) = delete;

  // Converts every library of the course; false with the reason when a
  // library that had to be built could not be.
  bool ConvertLibraries(OldCourseManagerC& course, std::string* why);
  void SetLibrary(LibraryC* library);
  bool ConvertLibrary(std::string* why);
  // Exports the items, compresses the textures and writes the description.
  bool WriteLibraryIni(std::string* why);
  bool RunTextureCompressor(std::string* why);
  bool RunLibraryBuilder(std::string* why);
  void DeleteTemporaryFiles();
  bool RegisterLibrary();
  void CorrectRegisteredFileName();

  void ComputeObjectSize(int object, short* width, short* height, float* scale, float* ratio);
  float ComputeTextureScale(int texture);
  void AddObjectRecords();
  void AddTextureRecords();

  // The description's text for the current library, from the names the
  // exports made (exposed for the tests of its format).
  std::string LibraryIniText();

  const std::string& TempFolder() const { return m_TempFolder; }
  const std::string& IniPath() const { return m_IniPath; }
  const GUID& ConvertedGuid() const { return m_ConvertedGuid; }
  std::vector<std::string>& TextureNames() { return m_TextureNames; }
  std::vector<std::string>& PanoramaNames() { return m_PanoramaNames; }
  std::vector<std::string>& LieNames() { return m_LieNames; }
  void SetTallestPanBlock(float height) { m_TallestPanBlock = height; }

 private:
  std::string TempFile(const std::string& name) const { return m_TempFolder + name; }
  void AppendTerrainSection(std::string& out, int texture);
  void AppendPanoramaSection(std::string& out);

  ConverterC& m_Converter;
  GUID m_PredecessorGuid{};
  GUID m_ConvertedGuid{};
  std::string m_LibraryName;
  std::string m_LibraryFileName;
  LibraryC* m_Library = nullptr;
  std::vector<std::string> m_TextureNames;
  std::vector<std::string> m_PanoramaNames;
  std::vector<std::string> m_LieNames;
  float m_TallestPanBlock = 0;
  std::string m_IniPath;
  std::vector<std::string> m_CompressionList;
  std::string m_TempFolder;  // ends with '/'
  bool m_WroteLibraryEntry = false;
};

// A value made safe for one line of the description: control characters
// (line breaks among them) become blanks.
std::string IniValue(const std::string& text);
// A name made safe as a file name inside a folder: anything but letters,
// digits, blanks, '-', '_' and '.' becomes '_', and a leading '.' too.
std::string SafeFileTitle(const std::string& name);
// "%g" in the C locale: six significant digits, no trailing zeros.
std::string IniFloat(float value);

}  // namespace Sablemoor
