/*
 * Forwards the exported header-block check to the container format's own reader.
 */
#include "course/course_file.h"

bool CheckHeaderBlock(const uint8_t* block, size_t size, std::string* why) {
  return formats::CheckHeaderBlock(block, size, why);
}
