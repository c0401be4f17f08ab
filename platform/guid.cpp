/*
 * Compares, prints, parses, creates and serializes GUIDs. Creation fills sixteen random bytes,
 * passes them through the byte-form reader and then fixes the version and variant bits. Parsing
 * checks the frame of the text first and then reads the hex fields at fixed offsets. The functions
 * share no state.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace platform {

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false if any is not a hex digit.
bool ReadHex(std::string_view s, size_t pos, int digits, uint32_t* out) {
  // The caller must ensure that pos + digits lies within the text. Each digit moves the earlier
  // ones up four bits: "1F" gives 1, then 0x1F. Eight digits just fill the result.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0) return false;
    v = (v << 4) | uint32_t(h);
  }
  *out = v;
  return true;
}

}  // namespace

bool GuidFromString(std::string_view s, GUID* out) {
  // The length is tested first, so the fixed indices here and below stay in range.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
      s[19] != '-' || s[24] != '-')
    return false;
  GUID g{};
  uint32_t v;
  if (!ReadHex(s, 1, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(s, 10, 4, &v)) return false;
  g.Data2 = uint16_t(v);
  if (!ReadHex(s, 15, 4, &v)) return false;
  g.Data3 = uint16_t(v);
  // Text offsets of the Data4 byte pairs; the step from 22 to 25 passes over the dash at 24.
  static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = uint8_t(v);
  }
  // Written only once every field has parsed; a null out makes this a pure check of the form.
  if (out) *out = g;
  return true;
}

GUID CreateGuid() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on from got. An interrupted
    // call is repeated; any other error has the device file supply the remaining bytes.
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      FILE* f = std::fopen("/dev/urandom", "rb");
      if (!f || std::fread(b + got, 1, sizeof b - got, f) != sizeof b - got) {
        if (f) std::fclose(f);
        throw std::runtime_error("no random source for a new GUID");
      }
      std::fclose(f);
      break;
    }
    got += size_t(n);
  }
  GUID g = GuidFromBytes(b);
  // Puts 4 in the top four bits: 0xABCD becomes 0x4BCD. The next line sets the top two bits of
  // Data4[0] to 10, so 0xFF becomes 0xBF.
  g.Data3 = uint16_t((g.Data3 & 0x0FFF) | 0x4000);
  g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

void GuidToBytes(const GUID& g, uint8_t out[16]) {
  // Shifts give the same order on any host: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(g.Data1 >> (8 * i));
  out[4] = uint8_t(g.Data2);
  out[5] = uint8_t(g.Data2 >> 8);
  out[6] = uint8_t(g.Data3);
  out[7] = uint8_t(g.Data3 >> 8);
  std::memcpy(out + 8, g.Data4, 8);
}

GUID GuidFromBytes(const uint8_t in[16]) {
  GUID g;
  // The bytes are widened to unsigned before shifting, since a promoted int would overflow with
  // in[3] at 0x80 or above.
  g.Data1 = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  g.Data2 = uint16_t(in[4] | in[5] << 8);
  g.Data3 = uint16_t(in[6] | in[7] << 8);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

}  // namespace platform
