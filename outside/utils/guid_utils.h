// GUIDs in their registry string form, creation and comparison.
#pragma once
#include <string>

#include "outside/utils/utils_api.h"
#include "platform/guid.h"

class UTILS_API CGUIDUtils {
 public:
  // Length of the registry string form without its NUL ("{8-4-4-4-12}").
  static constexpr int kStringLength = 38;

  // Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case, NUL-ended,
  // 39 bytes) into out. Data1 to Data3 are shown as numbers, so their bytes
  // appear in the reverse of their little-endian file order.
  static void StringFromGUID(const platform::GUID* guid, char* out);
  static std::string StringFromGUID(const platform::GUID& guid);

  // Parses the braced form (either letter case); false and *out unchanged
  // for anything else, including a null text.
  static bool GUIDFromString(const char* text, platform::GUID* out);

  // A new random GUID; false only when the system has no random source.
  static bool CreateGUID(platform::GUID* out);

  static bool IsEqualGuid(const platform::GUID& a, const platform::GUID& b);
};
