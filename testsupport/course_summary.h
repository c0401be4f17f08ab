// A short account of the installed courses: each course of the catalogue
// with its compiled file read through the course file reader (name, GUID,
// holes with par, handicap, tees and pins, patches, triangles and objects,
// libraries) and each library of the catalogue with its textures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testsupport::summary {

struct HoleSummary {
  int number = 0;  // 1 to 18
  int par = 0, handicap = 0, tees = 0, pins = 0;
};

struct CourseSummary {
  std::string guid, name, filename;
  std::string fileName;  // the name the course file carries
  bool fileRead = false;
  std::string error;     // why the file could not be read
  std::vector<HoleSummary> holes;  // holes that have a par
  int patches = 0, triangles = 0, objects = 0;
  std::vector<std::string> libraries;  // GUIDs the file names
};

struct LibrarySummary {
  std::string guid, name, filename;
  bool fileRead = false;
  std::string error;
  int textures = 0, panBlocks = 0;
  std::vector<std::string> textureNames;
};

struct CatalogueSummary {
  std::vector<CourseSummary> courses;
  std::vector<LibrarySummary> libraries;
};

// Reads the Courses and Libraries catalogues of the product key and the
// files they name.
CatalogueSummary SummarizeCatalogue();

// Prints the summary; returns false when a course or library named by the
// catalogue could not be read.
bool PrintSummary(const CatalogueSummary& summary, std::ostream& out);

}  // namespace testsupport::summary
