// make-predecessor-course <folder> [--install <folder> --quarrin <program> --dxtex <program>]
// Writes a synthetic installation of the predecessor product into <folder>
// (course and library files, course picture) and its catalogue into the
// registry store (GREENHOLLOW_REGISTRY). With --install it also readies the
// current product's install folder for a conversion: the reference library
// (built by the library builder into <install>/Kessbay) and the panorama
// bowl texture (<install>/Courses/bowl.dds, made by the texture tool).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "testsupport/predecessor_course_maker.h"

int main(int argc, char** argv) {
  std::string folder, install, quarrin, dxtex;
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--install") && hasValue) {
      install = argv[++i];
    } else if (!std::strcmp(argv[i], "--quarrin") && hasValue) {
      quarrin = argv[++i];
    } else if (!std::strcmp(argv[i], "--dxtex") && hasValue) {
      dxtex = argv[++i];
    } else if (folder.empty() && argv[i][0] != '-') {
      folder = argv[i];
    } else {
      bad = true;
    }
  }
  if (bad || folder.empty() || (!install.empty() && (quarrin.empty() || dxtex.empty()))) {
    std::fprintf(stderr,
                 "usage: make-predecessor-course <folder> [--install <folder> --quarrin <program> --dxtex <program>]\n");
    return 2;
  }
  try {
    namespace p = testsupport::predecessor;
    const p::Installation inst = p::MakePredecessorInstallation(folder);
    std::printf("predecessor course '%s' %s: %s\n", inst.courseName.c_str(), inst.courseKey.c_str(),
                inst.courseFile.string().c_str());
    std::printf("predecessor library '%s' %s: %s\n", inst.libraryName.c_str(), inst.libraryKey.c_str(),
                inst.libraryFile.string().c_str());
    if (!install.empty()) {
      std::string why;
      if (!p::MakeReferenceLibrary(install + "/Kessbay", quarrin, &why) || !p::MakeBowlTexture(install, dxtex, &why)) {
        std::fprintf(stderr, "make-predecessor-course: %s\n", why.c_str());
        return 1;
      }
      std::printf("reference library and panorama bowl made in %s\n", install.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-predecessor-course: %s\n", e.what());
    return 1;
  }
  return 0;
}
