/*
 * Loads arbitrary text into a fresh config store, with the parity of its length as the flag, then
 * looks up one integer.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "emitter/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  telvane::ConfigStore store;
  const std::string text(reinterpret_cast<const char*>(data), size);
  store.ReadText(text, size % 2 == 0);
  store.GetInt("LogLevel");
  return 0;
}
