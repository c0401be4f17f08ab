// Feeds arbitrary directory names to the store's key-name decoding: a
// decoded name encodes to a directory name that decodes to it again, and an
// encoded name never holds a '/' or starts with '.'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string entry(reinterpret_cast<const char*>(data), size);
  const std::string name = platform::DecodeRegistryKeyName(entry);
  const std::string encoded = platform::EncodeRegistryKeyName(name);
  if (encoded.find('/') != std::string::npos || (!encoded.empty() && encoded[0] == '.')) std::abort();
  if (platform::DecodeRegistryKeyName(encoded) != name) std::abort();
  if (!platform::RegistryNamesEqual(name, name)) std::abort();
  return 0;
}
