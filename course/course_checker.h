// The host's acceptance interface, handed to the course manager, which owns
// it: asked once for the course and once for each library before it is
// opened; false refuses the open.
#pragma once

class CourseInfoC;
class LibraryInfoC;

class CourseChecker {
 public:
  virtual bool AcceptLibrary(LibraryInfoC* library) = 0;
  virtual bool AcceptCourse(CourseInfoC* course) = 0;
  // The manager deletes the checker through this destructor.
  virtual ~CourseChecker() = default;
};
