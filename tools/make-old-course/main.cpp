// make-old-course <dir> [--size WxH] [--name TEXT] [--skip-hole N]...
// Writes a synthetic 18-hole course in the older hole-file format.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/old_course_maker.h"

// Returns 2 for a wrong command line, 1 when the course cannot be made and 0 on success.
int main(int argc, char** argv) {
  testsupport::oldcourse::OldCourseOptions options;
  const char* dir = nullptr;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      // Both numbers must be read, so "640x" counts as one value and is refused. The increment
      // steps over the value.
      bad = std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2;
    } else if (arg == "--name" && i + 1 < argc) {
      options.name = argv[++i];
    } else if (arg == "--skip-hole" && i + 1 < argc) {
      options.missingHoles.push_back(std::atoi(argv[++i]));
    } else if (!dir && arg.rfind("--", 0) != 0) {
      dir = argv[i];
    } else {
      // Reached by an unknown option, an option at the end without its value, or a second folder.
      bad = true;
    }
  }
  if (!dir || bad) {
    std::fprintf(stderr, "usage: make-old-course <dir> [--size WxH] [--name TEXT] [--skip-hole N]...\n");
    return 2;
  }
  std::string error;
  if (!testsupport::oldcourse::MakeOldCourse(dir, options, nullptr, &error)) {
    std::fprintf(stderr, "make-old-course: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
