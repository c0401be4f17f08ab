// Hole description files (H01.hnf to H18.hnf, stored packed): which texture
// and scale each object code uses, which texture each terrain type uses, and
// which images form the panorama. They fill the conversion tables.
#pragma once

#include <string>

#include "converter/state/convert_request.h"

namespace holtmere {

// The key of a line's first word: the sum of its characters (each taken as
// a signed byte) plus its first character once more. "END" gives 284.
int LineKey(const std::string& upperWord);

// Line keys acted on.
constexpr int kKeyEnd = 284;
constexpr int kKeyObject = 518;
constexpr int kKeyObjectAlt = 595;
constexpr int kKeyPanorama = 625;
constexpr int kKeyPanoramaAlt = 960;
constexpr int kKeyTerrainTexture = 645;  // "TEXTURE"
constexpr int kKeyFullOnly = 617;        // read in full mode, no effect

// Reads the description "folder/name" (it must be packed) line by line and
// applies its object, terrain texture and panorama lines to the conversion
// tables; a line with key 284 ends it. The restricted pass (before the
// textures are converted) and the full pass (per hole) act on the same
// lines. A missing file, or one not packed in a known way, changes nothing;
// lines with unknown keys or wrong fields are skipped. Object codes outside
// the object table and panorama names that do not fit are passed over with
// a debug message.
void ParseHoleScript(const ConvertRequest* file, bool restricted);

}  // namespace holtmere
