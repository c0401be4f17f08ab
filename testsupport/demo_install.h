// The demo's install: a synthetic old course converted by the course
// conversion program with the stand-in tools, in a fresh install root whose
// registry store the caller has put in place (ScopedRegistry).
#pragma once

#include <filesystem>
#include <string>

#include "platform/guid.h"
#include "testsupport/old_course_maker.h"

namespace testsupport {

struct DemoTools {
  std::string holtmere, dxtex, quarrin;
};

// Makes <root>/install (InstallDir, with dxtex and Quarrin in its bin
// folder), writes the old course <root>/old/<folder> and converts it. The
// GUID of the registered course goes to *course. False with the reason.
bool InstallDemoCourse(const std::filesystem::path& root, const DemoTools& tools,
                       const oldcourse::OldCourseOptions& options, platform::GUID* course, std::string* why);

}  // namespace testsupport
