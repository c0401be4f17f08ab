// course-summary: prints each course of the catalogue as the course manager
// serves it (holes, patches, objects, textures and terrain, lie values,
// sounds, panorama). Exit status 1 when the catalogue holds no course or one
// does not open.
#include <iostream>

#include "testsupport/course/course_walk.h"

int main() { return testsupport::PrintCatalogueThroughManager(std::cout) ? 0 : 1; }
