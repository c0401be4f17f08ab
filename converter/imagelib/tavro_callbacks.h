// The file and memory services that the conversion hands to the image
// library: file handles with one 8192-byte window, writes under temporary
// names that are put in place at close, and guarded memory blocks with a
// live count and an optional failure limit for tests (GALLOCMAX).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "outside/tavro/tavro.h"

namespace holtmere {

// The table handed to the library.
const TavroCallbacks* ImageLibraryCallbacks();

void* gopen(const char* path);
void* gwopen(const char* path);
int gclose(void* handle);
int gread(void* handle, void* out, int n);
int gwrite(void* handle, const void* in, int n);
int gseek(void* handle, int64_t position);
int64_t glen(void* handle);
int64_t gpos(void* handle);
void* galloc(int size);
int gfree(void* block);

constexpr int kFileWindowSize = 8192;

// How gwopen and gclose write: 0 and 1 write the file in place; 2 and 3
// write "<path minus extension>.tm1" and put it in place at close, keeping
// the replaced file as ".old" (2) or deleting it (3). The conversion uses 3.
constexpr int kDefaultWriteMode = 3;
int SetImageWriteMode(int mode);  // returns the previous mode
int ImageWriteMode();

// The path with its extension replaced: searched backwards for the first
// '.', '/', ':' or '\'; when that is a '.', the path is cut there; then
// `extension` (".tm1") is appended.
std::string ReplaceExtension(const std::string& path, const char* extension);

// Messages of the services: formatted into 8192 bytes and written to
// standard output; a text that fills the buffer is cut and announced. Tests
// may route them elsewhere; an empty sink restores standard output.
using MessageSink = std::function<void(const char* text)>;
MessageSink SetImageLibraryMessageSink(MessageSink sink);
void stdprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number of guarded blocks alive.
int LiveBlockCount();
// Forgets the GALLOCMAX setting so that the next galloc reads it again.
void ResetGallocLimit();

}  // namespace holtmere
