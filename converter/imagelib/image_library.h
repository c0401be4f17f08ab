// Binding the image import and export library by name at run time, and the
// texture preparation that converts every used texture and panorama image
// from FSH to TGA through it and fits the TGA files for the texture tool.
#pragma once

#include <string>

#include "converter/state/conversion_tables.h"

namespace holtmere {

// The entry points, in table order. On this system the library exports the
// plain names (the 3-argument open as TAVRO_open3).
enum TavroSlot {
  kTavroInit, kTavroRestore, kTavroAbout, kTavroIs, kTavroOpen, kTavroInfo, kTavroRead,
  kTavroClose, kTavroWopen, kTavroWrite, kTavroWclose, kTavroGopenstream, kTavroGopen,
  kTavroSet, kTavroGet, kTavroFind, kTavroCount, kTavroFreebitmap, kTavroLoadframe,
  kTavroInstallcallbacks64, kTavroOpen3,
  kTavroSlotCount
};
extern const char* const kTavroEntryNames[kTavroSlotCount];

// Loads the library named by the environment variable TAVRO_DRIVERNAME, or
// "tavro". The name must be a plain library name; it is looked for (as
// lib<name>.so, <name>.so or <name>, letter case aside) beside the program,
// in the "lib" folder next to the program's folder, and in the "lib" folder
// of the install folder, and nowhere else. Fills the entry table, installs
// the services (printing "error - old tavro dll!" when the library cannot
// take them) and calls init. False, with nothing bound, when the library is
// not found or its init is missing or fails.
bool BindImageLibrary();

// Calls restore and unloads the library.
void UnbindImageLibrary();

bool ImageLibraryBound();
// The path of the bound library ("" when none).
const std::string& ImageLibraryPath();
// An entry point, null when the library lacks it or none is bound.
void* ImageLibraryEntry(TavroSlot slot);

// Converts one image file through the library: every frame whose height is
// not 1 is written to `target` in the format its extension names (the text
// after the first '.' of its file name; the library's "fsh" writer when it
// knows none), and `sizeRecord` gets the frame's size. False when the source
// cannot be opened as an image or a target cannot be written.
bool ConvertImageFile(const char* source, const char* target, SizeRecord* sizeRecord);

// For each texture row from the first converted row to the last and then
// each panorama name: converts "<work>/<name>.fsh" to "<work>/<name>.tga"
// (recording the size), deletes the .fsh file, and rewrites an existing
// TGA fitted to powers of two as a keyed 32-bit TGA. A name that is not a
// plain file name is passed over. Returns true.
bool PrepareTextures(const std::string& workFolder);

}  // namespace holtmere
