// GUIDs: the 16-byte identifier record, its registry text form and creation.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// In files the record is stored as it stands in memory on the original
// platform: Data1, Data2 and Data3 little-endian, then the eight Data4 bytes.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte record");

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, 38 characters.
std::string GuidToString(const GUID& guid);

// Parses exactly the braced 38-character form; hex digits of either case.
// Returns false and leaves *out untouched for anything else.
bool GuidFromString(std::string_view text, GUID* out);

// A random (version 4, RFC 4122 variant) GUID from the kernel's generator.
GUID CreateGuid();

// The all-zero GUID.
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Little-endian 16-byte file form.
void GuidToBytes(const GUID& guid, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);

}  // namespace platform
