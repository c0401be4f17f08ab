// Reading and writing a glyph font record as its glyph font file.
#pragma once
#include <string>

#include "prismor/d3d_font.h"

// Fills the record's texture size, coordinates and texture (made through the
// device) from the file; false when the file is missing, refused by the
// reader or its texture cannot be made (the record's texture, when one was
// made, stays for the caller to free).
bool ReadGlyphFontRecord(FarrowbyFont* record, Render3D* device, const std::string& path);

// Writes the record to the file through a new file renamed into place, so
// that a link planted under the file's name is replaced, never followed.
bool WriteGlyphFontRecord(const FarrowbyFont& record, const std::string& path);
