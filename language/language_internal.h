// Helpers shared by the Language module's sources.
#pragma once
#include <string>

namespace language {

// String id from the resource chain, or "?" when it is missing.
std::string LoadText(unsigned id);

}  // namespace language
