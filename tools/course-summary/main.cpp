// course-summary: prints the installed courses and libraries of the
// catalogue with what their files hold. Exit status 1 when the catalogue
// holds no course or names a file that cannot be read.
#include <iostream>

#include "testsupport/course_summary.h"

int main() {
  const auto summary = testsupport::summary::SummarizeCatalogue();
  const bool ok = testsupport::summary::PrintSummary(summary, std::cout);
  return ok && !summary.courses.empty() ? 0 : 1;
}
