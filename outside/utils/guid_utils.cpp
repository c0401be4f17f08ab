/*
 * Adapts the platform GUID functions to C-style callers, adding null checks and turning a thrown
 * error into a false result.
 */
#include "outside/utils/guid_utils.h"

#include <cstring>
#include <exception>

void CGUIDUtils::StringFromGUID(const platform::GUID* guid, char* out) {
  if (!out) return;
  if (!guid) {
    out[0] = '\0';
    return;
  }
  std::string s = platform::GuidToString(*guid);
  // The extra byte copies the NUL; out must have room for it, as no size is passed.
  std::memcpy(out, s.c_str(), s.size() + 1);
}

std::string CGUIDUtils::StringFromGUID(const platform::GUID& guid) {
  return platform::GuidToString(guid);
}

bool CGUIDUtils::GUIDFromString(const char* text, platform::GUID* out) {
  if (!text) return false;
  return platform::GuidFromString(text, out);
}

// With a null out a GUID is still generated, so the result tells whether creation works.
bool CGUIDUtils::CreateGUID(platform::GUID* out) {
  try {
    platform::GUID g = platform::CreateGuid();
    if (out) *out = g;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CGUIDUtils::IsEqualGuid(const platform::GUID& a, const platform::GUID& b) { return a == b; }
