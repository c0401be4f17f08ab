// The pair by which the conversion program names every file of an old
// course: a file name (or course name) and the folder it lies in.
#pragma once

namespace holtmere {

struct ConvertRequest {
  char name[64];
  char folder[256];
};
static_assert(sizeof(ConvertRequest) == 320);

}  // namespace holtmere
