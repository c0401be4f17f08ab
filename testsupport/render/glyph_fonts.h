// Glyph font set-up for tests: an install folder whose fonts folder the
// library reads and writes, with only the DejaVu Sans regular face to
// rasterise from, and every font record freed afterwards.
#pragma once
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace testsupport {

inline constexpr const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GlyphFontInstall {
 public:
  // The fonts folder is spelled "Data/Images/Fonts" on disk.
  GlyphFontInstall();
  ~GlyphFontInstall();
  GlyphFontInstall(const GlyphFontInstall&) = delete;
  GlyphFontInstall& operator=(const GlyphFontInstall&) = delete;

  const std::filesystem::path& Root() const { return root_.path(); }
  std::filesystem::path FontsFolder() const { return root_.path() / "Data" / "Images" / "Fonts"; }

 private:
  ScopedRegistry registry_;
  TempDir root_{"fonts"};
};

}  // namespace testsupport
