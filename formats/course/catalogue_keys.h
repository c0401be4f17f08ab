// The catalogue of installed courses and libraries in the registry: under
// the product key, "Courses\{GUID}" and "Libraries\{GUID}", each entry with
// the string values "Name" and "Filename" (the compiled file).
#pragma once

#include <string>

#include "platform/guid.h"

namespace formats {

inline constexpr char kCoursesCatalogue[] = "Courses";
inline constexpr char kLibrariesCatalogue[] = "Libraries";
inline constexpr char kCatalogueName[] = "Name";
inline constexpr char kCatalogueFilename[] = "Filename";

// "<product key>\<catalogue>", for HKEY_LOCAL_MACHINE.
std::string CatalogueKeyPath(const char* catalogue);
// "<product key>\<catalogue>\{GUID}", for HKEY_LOCAL_MACHINE.
std::string CatalogueEntryKeyPath(const char* catalogue, const platform::GUID& id);

}  // namespace formats
