// The course description (Course.dat) and the score card (scrcard.asc) of an
// old course folder: the course's display name, the identities of the
// converted course and of its library, and par and handicap of the holes.
#pragma once

#include <cstddef>

#include "converter/state/convert_request.h"
#include "platform/guid.h"

namespace holtmere {

// The course name: at most 255 characters of the description plus " 2001".
constexpr size_t kCourseNameSize = 256 + 5;
constexpr int kHoleCount = 18;

// Reads the 22nd line of the description "folder/name" in text mode (CR LF
// as LF, a Ctrl-Z ends the file). Lines are read into one 256-byte buffer
// as the C runtime's fgets does, so a longer line arrives in pieces that
// each count as a line, and a description of fewer than 22 lines leaves its
// last line. The line end is removed and then a trailing '^', and " 2001"
// is appended. `name` has room for `nameSize` bytes; a longer name is cut
// to fit. False when the file cannot be opened.
bool ReadCourseName(const ConvertRequest* file, char* name, size_t nameSize = kCourseNameSize);

// Derives the two identities from every character of the description read
// in text mode: course bytes start at 0x00 and library bytes at 0x01, and
// character c at position i adds c to course[i mod 16] and c + 1 to
// library[i mod 16], modulo 256. The 16 bytes are the GUIDs in memory
// order. False when the file cannot be opened.
bool MakeCourseGuids(const ConvertRequest* file, platform::GUID* course, platform::GUID* library);

// Sets par[i] = 4 and handicap[i] = i + 1 for the 18 holes, as the
// conversion does before it reads the score card.
void DefaultScoreCard(int* par, int* handicap);

// Reads the score card "folder/name": a line whose first word is PAR (any
// letter case) starts 18 whole numbers for par[], read on across the next
// lines until 18 are read; HANDICAP likewise for handicap[]. Other lines are
// ignored. A missing file, or one that ends early, leaves what was not read.
void ReadScoreCard(const ConvertRequest* file, int* par, int* handicap);

}  // namespace holtmere
