// The library builder: reads a library description (ini), the texture,
// lie-indicator and sound files it names, writes an object and texture
// library file in the compiled course container (course_records.h) and
// registers it under Libraries\{GUID} of the product key.
//
// Library file written for T textures (those of [Terrain Textures] in key
// order, then the panorama images and the bowl and dummy textures that are
// not among them), P pan blocks, L lie indicators and S sounds:
//  - first descriptor run: large (108), small (112) and medium (116)
//    objects, T each: object i is a one-quad billboard poly object using
//    texture i, so object and texture numbers agree; texture names (124):
//    the file name; textures (128): the file's bytes as they are (DDS, BMP
//    or TGA); pan blocks (132): one poly object per panorama image, panels
//    of a cylinder around the course; texture infos (148): the section's
//    Description; sound infos (160): the sound's Description; lie
//    indicators (184), each a 24-byte head (int16 height at 16, int16 width
//    at 20, uint32 image size at 0) followed by the image file's bytes;
//  - terrain sections (228), one per texture, with one column per lie;
//  - second run: surface structures (none), sounds (192): the WAV bytes;
//    the walk ends at the empty grass-effect table (204);
//  - the terrain-type table (780): for each type the first texture whose
//    Description (blanks removed) or file base name is the type's name, else
//    the first whose first column carries the type's info flag, else 0.
// Texture sections read: Description, RenderProps, NumLies, and per column
// c: coefs<c> (ten numbers), info<c>, sound<c> (missing: -1, the section's
// default, which is the first column's sound), Lie Text<c>, and the lie
// graphic from Indicator<c> (a lie-indicator file, numbered in first-use
// order) or lie<c>.
//
// A listed texture whose file does not exist (one the converter could not
// make) is kept with its name, billboard, info and terrain section, so that
// texture numbers still follow the description, but without data: its
// descriptor in the texture table (128) stays empty, size 0 and location 0,
// which the record format reads as "no object". Such textures are listed in
// the result and named on standard error; a texture file that exists but
// cannot be read, a lie indicator or a sound that cannot be read still fails
// the build.
//
// The file is "<temp>/<name>.lib" of the [misc] section's temp folder and
// name (characters that cannot be in a file name become '_'); a relative
// file name in the description is taken from the description's folder.
#pragma once

#include <string>
#include <vector>

struct LibraryBuildResult {
  bool ok = false;
  std::string error;        // why the build failed
  std::string libraryPath;  // the library file written
  std::vector<std::string> missingTextures;  // listed textures without a file, kept without data
};

LibraryBuildResult BuildLibrary(const std::string& iniPath);

// The program: Quarrin <lib.ini>. 0 on success, 1 on any failure (the
// reason goes to standard error).
int QuarrinMain(int argc, char** argv);
