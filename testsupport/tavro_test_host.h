// Plain file and memory services for tests that load the image library: the
// table the library takes through TAVRO_installcallbacks64, filled with
// stdio file handles and heap blocks. Blocks are counted while alive, so a
// test can tell that everything the library handed out was given back.
#pragma once

#include <cstdint>

#include "outside/tavro/tavro.h"

namespace testsupport::tavrohost {

// The table to install, with the services below.
const TavroCallbacks* Callbacks();

// Read handle of an existing regular file, or null.
void* gopen(const char* path);
// Write handle of a file made or truncated in place, or null.
void* gwopen(const char* path);
// Nonzero when all went well (nothing to close counts as well).
int gclose(void* handle);
int gread(void* handle, void* out, int n);
int gwrite(void* handle, const void* in, int n);
// A read handle cannot seek past its end; nonzero on success.
int gseek(void* handle, int64_t position);
int64_t glen(void* handle);
int64_t gpos(void* handle);
// Null for a size of 0 or less.
void* galloc(int size);
// 0 for a block that galloc did not hand out or that was freed already.
int gfree(void* block);

// Number of galloc blocks not yet freed (file handles are not counted).
int LiveBlockCount();

}  // namespace testsupport::tavrohost
