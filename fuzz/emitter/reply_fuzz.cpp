#include <cstddef>
#include <cstdint>

#include "emitter/http.h"

// Feeds the reply in pieces of varying size, as receives deliver it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telvane::ReplyReader reply;
  size_t pos = 0, piece = 1;
  while (pos < size) {
    const size_t n = piece < size - pos ? piece : size - pos;
    if (reply.Feed(reinterpret_cast<const char*>(data) + pos, n)) break;
    pos += n;
    piece = piece * 3 % 511 + 1;
  }
  reply.Result();
  return 0;
}
