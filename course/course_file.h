// Verdanth's view of compiled course and library files. The header-block
// reader itself is the container format's (formats/course/header_block.h);
// Verdanth exports the block check and reads files through that reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "course/verdanth_api.h"
#include "formats/course/header_block.h"

// Checks a header block held in block[0, size). Returns true when it may be
// fixed up, checksummed and walked; otherwise false with the reason in *why
// (when why is not null). The block must hold offsets (not fixed up).
VERDANTH_API bool CheckHeaderBlock(const uint8_t* block, size_t size, std::string* why);

using formats::CourseHeaderBlock;
using formats::Vector3;
