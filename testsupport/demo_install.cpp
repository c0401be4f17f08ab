/*
 * Sets up an install folder and runs the conversion program on a generated old course. The tool
 * links and the InstallDir value are put in place before the program starts, and the course's GUID
 * is then read back from the registry. Each reported failure sets *why and returns false at once,
 * leaving what was already made.
 */
#include "testsupport/demo_install.h"

#include <vector>

#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/process.h"

namespace testsupport {

namespace fs = std::filesystem;

bool InstallDemoCourse(const fs::path& root, const DemoTools& tools, const oldcourse::OldCourseOptions& options,
                       platform::GUID* course, std::string* why) {
  const fs::path install = root / "install";
  std::error_code error;
  fs::create_directories(install / "bin", error);
  fs::create_symlink(tools.dxtex, install / "bin" / "dxtex", error);
  fs::create_symlink(tools.quarrin, install / "bin" / "Quarrin", error);
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  if (!product.SetString("InstallDir", install.c_str())) return *why = "cannot write InstallDir", false;
  oldcourse::OldCourseContents contents;
  const fs::path old = root / "old" / "LarkspurDowns";
  if (!oldcourse::MakeOldCourse(old, options, &contents, why)) return false;
  platform::ProcessOptions run;
  run.environment = {{"TAVRO_DRIVERNAME", ""}};
  const platform::ProcessResult result = platform::RunProcess({tools.holtmere, old.string()}, run);
  if (!result.Succeeded()) return *why = platform::DescribeProcessResult(result), false;
  CRegistry courses(platform::HKEY_LOCAL_MACHINE, "Courses");
  std::vector<std::string> keys;
  // Exactly one key is accepted, since with several there would be no telling which the conversion
  // made. A store that already held another course therefore fails here.
  if (!courses.EnumKeys(keys) || keys.size() != 1) return *why = "the conversion registered no course", false;
  if (!CGUIDUtils::GUIDFromString(keys[0].c_str(), course)) return *why = "bad course key " + keys[0], false;
  return true;
}

}  // namespace testsupport
