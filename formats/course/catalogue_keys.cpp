/*
 * Both paths are plain joins with single backslashes, and an entry's path extends its catalogue's,
 * so they share one prefix.
 */
#include "formats/course/catalogue_keys.h"

#include "platform/registry.h"

namespace formats {

std::string CatalogueKeyPath(const char* catalogue) {
  return std::string(platform::ProductKey()) + "\\" + catalogue;
}

std::string CatalogueEntryKeyPath(const char* catalogue, const platform::GUID& id) {
  return CatalogueKeyPath(catalogue) + "\\" + platform::GuidToString(id);
}

}  // namespace formats
