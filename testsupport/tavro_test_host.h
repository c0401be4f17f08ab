// Plain file and memory services for tests that load the image library: the
// table the library takes through TAVRO_installcallbacks64, filled with
// stdio file handles and heap blocks. Blocks are counted while alive, so a
// test can tell that everything the library handed out was given back.
#pragma once

#include <cstdint>

#include "outside/tavro/tavro.h"

namespace testsupport::tavrohost {

// The table to install. Its read handles are of existing regular files, its
// write handles make or truncate the file in place; a read handle cannot
// seek past its end; galloc gives null for a size of 0 or less.
const TavroCallbacks* Callbacks();

// The table's services that tests call themselves.
void* gwopen(const char* path);  // write handle, or null
int gclose(void* handle);        // nonzero when all went well; nothing to close counts as well
int gfree(void* block);          // 0 for a block that galloc did not hand out or that was freed

// Number of galloc blocks not yet freed (file handles are not counted).
int LiveBlockCount();

}  // namespace testsupport::tavrohost
