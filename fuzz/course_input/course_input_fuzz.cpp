// Feeds arbitrary bytes as Course.dat or scrcard.asc of a course folder of
// this process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/course_input/course_description.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

using namespace holtmere;

namespace {
// Both statics are built on the first call and kept for the process, so each input reuses the same
// folder and replaces the file the last one left.
const std::string& Folder() {
  static const testsupport::TempDir dir("fuzz_course_input_");
  static const std::string folder = dir.path().string();
  return folder;
}

ConvertRequest Request(const char* name, const uint8_t* data, size_t size) {
  ConvertRequest r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.folder, sizeof r.folder, "%s", Folder().c_str());
  // Without the abort, a failed write could let the reader run on the bytes of an earlier input.
  if (!testsupport::WriteFile(Folder() + "/" + name, std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if FUZZ_COURSE_DAT
  const ConvertRequest file = Request("Course.dat", data, size);
  char name[kCourseNameSize];
  // The non-zero fill means that a terminator found afterwards was written by ReadCourseName and
  // was not there by chance.
  std::memset(name, 0x5A, sizeof name);
  if (ReadCourseName(&file, name) && !std::memchr(name, 0, sizeof name)) std::abort();
  platform::GUID course{}, library{};
  MakeCourseGuids(&file, &course, &library);
#endif
#if FUZZ_SCRCARD
  const ConvertRequest file = Request("scrcard.asc", data, size);
  int par[kHoleCount], handicap[kHoleCount];
  // The arrays hold defaults before the read, so an entry that the file does not set is still
  // initialised.
  DefaultScoreCard(par, handicap);
  ReadScoreCard(&file, par, handicap);
#endif
  return 0;
}
