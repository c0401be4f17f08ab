// The texture tool: compresses TGA (or BMP) images to DXT1 DDS files.
//
//   dxtex DXT1 [-b] [-m] a.tga b.tga ...
//
// writes a.dds beside a.tga (the last extension replaced by .dds), and so
// on for every input. -m writes the full mip chain down to 1 x 1 (each
// level a 2 x 2 box filter of the one before, odd sizes rounded down, no
// side below 1); -b compresses with the slower, better iterative colour
// fit. DXT1 keeps one bit of alpha: pixels with alpha below 128 become
// transparent. Every input is tried, and every one that can be read is
// converted; the answer is 0 when all were written, 1 when any could not be
// read or written (each is named on standard error, and a last line lists
// them all), 2 for a bad command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DxtOptions {
  bool mipmaps = false;
  bool best = false;
};

// Compresses one image file into a DDS file; false with the reason in *why.
bool CompressToDds(const std::string& input, const std::string& output, const DxtOptions& options,
                   std::string* why);

// The path of the DDS written for an input.
std::string DdsPathFor(const std::string& input);

int DxtexMain(int argc, char** argv);
