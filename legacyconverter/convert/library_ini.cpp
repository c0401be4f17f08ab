// The library description that the library builder reads: every line ends
// with CR LF, sections in a fixed order.
#include <filesystem>

#include "legacyconverter/convert/library_converter.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"

namespace fs = std::filesystem;

namespace Sablemoor {

namespace {

// Flags that have any of these bits are written to the description unchanged.
constexpr uint32_t kTerrainTextureMask = 0x8002305Fu;
constexpr uint32_t kNotATerrainInfo = 0x20000u;

// The text is cleaned before CR LF is added, so a line break inside a library name or a sound
// description cannot start a new line or section.
void Line(std::string& out, const std::string& text) { out += IniValue(text) + "\r\n"; }

// Copies a file unless the target exists already.
void CopyIfAbsent(const std::string& from, const std::string& to) {
  // The error_code overloads keep a missing source from throwing; the description's line is
  // written either way.
  std::error_code ec;
  if (!fs::exists(to, ec)) fs::copy_file(from, to, ec);
}

}  // namespace

// SetLibrary must have set the library. m_TextureNames holds the terrain textures first and the
// objects after them, so with 12 textures object 3 is name 15. If the exports made fewer names
// than the library has items, both section loops stop at the end of the list.
std::string LibraryConverterC::LibraryIniText() {
  LibraryC& lib = *m_Library;
  const int T = lib.GetTextureCount(), O = lib.GetObjectCount();
  std::string out;
  Line(out, "[Terrain Textures]");
  for (size_t i = 0; i < m_TextureNames.size(); ++i) Line(out, std::to_string(i) + "=" + m_TextureNames[i] + ",-1");
  Line(out, "");
  Line(out, "[misc]");
  Line(out, "GUID=" + CGUIDUtils::StringFromGUID(m_ConvertedGuid));
  Line(out, "name=" + lib.GetName() + " (CNV)");
  Line(out, "temp=" + GetConvertedFolder() + "/");
  Line(out, "");
  Line(out, "[paths 16bit]");
  Line(out, "non course objects=" + m_TempFolder);
  for (int i = 0; i < T && i < static_cast<int>(m_TextureNames.size()); ++i) AppendTerrainSection(out, i);
  for (int i = 0; i < O && T + i < static_cast<int>(m_TextureNames.size()); ++i) {
    Line(out, "");
    Line(out, "[" + m_TextureNames[T + i] + "]");
    Line(out, "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.372, 10.0, 0.01, 0.3");
    Line(out, "lie0=11");
    Line(out, "info0=0");
    Line(out, "sound0=901");
  }
  if (lib.GetPanBlockCount() > 0) AppendPanoramaSection(out);
  for (int i = 0; i < lib.GetSoundCount(); ++i) {
    Line(out, "");
    Line(out, "[Sound" + std::to_string(i) + "]");
    Line(out, "Name=" + m_TempFolder + "Sound" + std::to_string(i) + ".wav");
    Line(out, "Description=" + lib.GetSoundDescription(i));
  }
  return out;
}

// The keys of each sub-terrain end in its column number (coefs0, sound0, coefs1 and so on).
// NumLies and the blank lines between columns are written only when there is more than one column.
void LibraryConverterC::AppendTerrainSection(std::string& out, int i) {
  LibraryC& lib = *m_Library;
  Line(out, "");
  Line(out, "[" + m_TextureNames[i] + "]");
  const ItemBytes info = lib.GetTextureInfo(i);
  const std::string description = info ? lib.GetTerrainTextureDescription(i) : std::string();
  Line(out, "Description=" + (description.empty() ? std::string("texture") : description));
  Line(out, "RenderProps=0");
  const int columns = lib.GetNumSubTerrains(i);
  if (columns > 1) Line(out, "NumLies=" + std::to_string(columns));
  const int lies = lib.GetNumLieIndicators();
  for (int c = 0; c < columns; ++c) {
    const tagTerrainInfo* t = lib.GetTerrainInfo(i, c);
    if (!t) break;
    const std::string n = std::to_string(c);
    if (columns > 1) Line(out, "");
    // strnlen bounds the text because the field may be filled to its last byte without a
    // terminating zero.
    const std::string lieText(t->lieText, strnlen(t->lieText, sizeof t->lieText));
    if (!lieText.empty()) Line(out, "Lie Text" + n + "=" + lieText);
    const int k = t->lieIndicator;
    // The index must lie within both the library's indicators and the names exported so far;
    // otherwise the key is left out.
    if (k >= 0 && k < lies && k < static_cast<int>(m_LieNames.size())) Line(out, "Indicator" + n + "=" + m_LieNames[k]);
    std::string coefs;
    for (int j = 0; j < 10; ++j) coefs += (j ? ", " : "") + IniFloat(t->coefs[j]);
    Line(out, "coefs" + n + "=" + coefs);
    // Flags with a bit of the mask go out as they are. Otherwise, if the texture info exists and
    // its first byte is not 1, kNotATerrainInfo is added: flags of 128 are written as 131072 + 128
    // = 131200. In the remaining case there is no info line.
    if (t->infoFlags & kTerrainTextureMask)
      Line(out, "info" + n + "=" + std::to_string(t->infoFlags));
    else if (info && info.data[0] != 1)
      Line(out, "info" + n + "=" + std::to_string(t->infoFlags | kNotATerrainInfo));
    Line(out, "sound" + n + "=" + std::to_string(t->sound));
  }
}

void LibraryConverterC::AppendPanoramaSection(std::string& out) {
  LibraryC& lib = *m_Library;
  Line(out, "");
  Line(out, "[panorama]");
  for (size_t j = 0; j < m_PanoramaNames.size(); ++j) Line(out, std::to_string(j) + "=" + m_PanoramaNames[j]);
  Line(out, "NumTextures=" + std::to_string(m_PanoramaNames.size()));
  Line(out, "Bearing=" + std::to_string(lib.GetPanDesc()->bearing));
  const std::string install = GetInstallDir();
  // With an installation folder the bowl texture is copied beside the exports; without one the
  // first panorama texture takes its place, or an empty value if there is none.
  if (!install.empty()) {
    CopyIfAbsent(install + "/Courses/bowl.dds", TempFile("bowl.dds"));
    Line(out, "BowlTexture=bowl.dds");
  } else {
    Line(out, "BowlTexture=" + (m_PanoramaNames.empty() ? std::string() : m_PanoramaNames[0]));
  }
  // The first panorama texture must already be in the temporary folder under its listed name,
  // since Dummy.dds is a copy of it.
  if (!m_PanoramaNames.empty()) CopyIfAbsent(TempFile(m_PanoramaNames[0]), TempFile("Dummy.dds"));
  Line(out, "DummyTexture=Dummy.dds");
  Line(out, "Height=12000");
  const tagPanoramaBlock* first = lib.GetPanBlockDesc(0, true);
  const float p = first ? static_cast<float>(first->shift) : 0.0f;
  // The shift is taken relative to the tallest block: a shift of 64 with a tallest block of 256
  // gives (1 - 0.25) * -9000 = -6750. The test for zero avoids a division by zero when no height
  // was set.
  const float yShift = m_TallestPanBlock > 0 ? (1.0f - p / m_TallestPanBlock) * -9000.0f : 0.0f;
  Line(out, "YShift=" + IniFloat(yShift));
}

}  // namespace Sablemoor
