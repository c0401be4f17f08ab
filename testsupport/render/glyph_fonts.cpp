/*
 * Points the product's InstallDir at a temporary folder and limits rasterising to one font file
 * until destruction.
 */
#include "testsupport/render/glyph_fonts.h"

#include "outside/utils/registry.h"
#include "platform/glyphs/gdi_text.h"
#include "prismor/d3d_font.h"

namespace testsupport {

GlyphFontInstall::GlyphFontInstall() {
  std::filesystem::create_directories(FontsFolder());
  CreateRegEntry product(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  const std::string dir = root_.path().string();
  // The size counts the terminating null.
  product.SetValue("InstallDir", reinterpret_cast<const unsigned char*>(dir.c_str()), dir.size() + 1,
                   platform::REG_SZ);
  platform::UseOnlyFontFiles({kDejaVuSansFile});
}

GlyphFontInstall::~GlyphFontInstall() {
  // Runs while the folder and registry members still exist.
  CD3DFont::CleanUpFonts();
  platform::UseOnlyFontFiles({});
}

}  // namespace testsupport
