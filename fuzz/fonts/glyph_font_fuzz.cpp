// The glyph font file reader on any bytes: a file it accepts is written back
// to the same bytes it read.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "formats/font/glyph_font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  formats::GlyphFontImage image;
  std::string error;
  if (!formats::ReadGlyphFontFile(data, size, &image, &error)) return 0;
  const std::vector<uint8_t> written = formats::WriteGlyphFontFile(image);
  const size_t used = written.size();
  // What was read is the file's front; bytes after the coordinates are not read.
  if (used > size || !std::equal(written.begin(), written.end(), data)) std::abort();
  return 0;
}
