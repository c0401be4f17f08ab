// A course's account as the host sees it through the course manager: its
// holes, its patches in visible order with the largest counts once loaded,
// its objects by size, its textures with their terrain, the terrain types,
// lie values, sounds and panorama.
#pragma once

#include <ostream>
#include <string>

#include "platform/guid.h"

namespace testsupport {

// Opens the catalogued course (in copy mode, as a host with no mapping
// would) and prints its account. False, with the reason printed, when it
// does not open.
bool PrintCourseThroughManager(const platform::GUID& course, std::ostream& out);

// Prints the account of every course of the catalogue; false when there is
// none or one does not open.
bool PrintCatalogueThroughManager(std::ostream& out);

}  // namespace testsupport
