// Textures that the road could not convert. A texture that the image
// library cannot read leaves no TGA, so the texture tool writes no DDS for
// it; the library builder then keeps it in the library without data, and
// the course converts without it.
#pragma once

#include <string>
#include <vector>

namespace holtmere {

// Runs the texture tool and waits for it. True when it ran to its end and
// wrote what it could: exit status 0 (every image converted) or 1 (some
// images could not be converted; the tool names them). False when it could
// not be started, was ended by a signal or ended with another status.
bool RunTextureCompressor(const std::vector<std::string>& argv);

// The names (textures, then panoramas) whose "<work folder>/<name>.dds" is
// not there.
std::vector<std::string> MissingCompressedTextures(const std::string& workFolder,
                                                   const std::vector<std::string>& textures,
                                                   const std::vector<std::string>& panoramas);

// Names each missing texture on standard error.
void ReportMissingTextures(const std::vector<std::string>& missing);

}  // namespace holtmere
