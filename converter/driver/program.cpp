// Start-up of the conversion program: the command line, the product key
// check and the outcome of the run.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "converter/driver/road.h"
#include "converter/runtime/report_hooks.h"
#include "formats/archive/big_archive.h"
#include "outside/utils/debug_log.h"
#include "platform/registry.h"

namespace holtmere {

namespace {
void Report(int id) {
  std::fprintf(stderr, "%s: %s\n", OutcomeText(kOutcomeCaption).c_str(), OutcomeText(id).c_str());
}
int Fail(int id) {
  SetOutcome(id);
  Report(id);
  return 1;
}
}  // namespace

int HoltmereMain(int argc, char** argv) {
  // Archive look-ups that miss are reports (which reach the report hook
  // only when reporting is switched on, as it never is here).
  formats::SetArchiveMissReporter(runtime::ReportArchiveMiss);
  // The whole command line is the course folder.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  if (commandLine.empty()) {
    std::fprintf(stderr, "usage: Holtmere <course folder>\n");
    return 1;
  }

  char resolved[PATH_MAX];
  if (!realpath(commandLine.c_str(), resolved)) {
    std::fprintf(stderr, "Holtmere: %s: %s\n", commandLine.c_str(), std::strerror(errno));
    return Fail(kOutcomeNotACourse);
  }
  const std::string longPath = resolved;
  if (longPath.size() >= sizeof(ConvertRequest::folder)) {
    std::fprintf(stderr, "Holtmere: the course folder path %s is %zu characters long; a course folder path may have "
                 "at most %zu\n", longPath.c_str(), longPath.size(), sizeof(ConvertRequest::folder) - 1);
    return Fail(kOutcomeError);
  }

  long storeError = 0;
  switch (CheckProductKey(&storeError)) {
    case ProductKeyState::kMissing: return Fail(kOutcomeNotInstalled);
    case ProductKeyState::kNotWritable: return Fail(kOutcomeNoAccess);
    case ProductKeyState::kStoreError:
      std::fprintf(stderr, "Holtmere: the product key cannot be written: %s\n",
                   platform::RegistryErrorText(storeError));
      return Fail(kOutcomeError);
    case ProductKeyState::kWritable: break;
  }

  ConvertRequest request{};
  std::snprintf(request.folder, sizeof request.folder, "%s", longPath.c_str());
  bool converted = false;
  try {
    converted = ConvertCourse(&request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Holtmere: %s\n", e.what());
  } catch (...) {
  }
  if (converted) {
    Report(kOutcomeCompleted);
    return 0;
  }
  if (Outcome() == kOutcomeCompleted) SetOutcome(kOutcomeError);
  Report(Outcome());
  return 1;
}

}  // namespace holtmere
