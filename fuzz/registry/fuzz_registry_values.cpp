// Feeds arbitrary text to the values file reader. Whatever it accepts must
// come back unchanged through the writer and the reader again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::RegistryValue> values, again;
  std::string error;
  if (!platform::ParseRegistryValues(text, &values, &error)) return 0;
  if (!platform::ParseRegistryValues(platform::FormatRegistryValues(values), &again, &error)) std::abort();
  if (again.size() != values.size()) std::abort();
  for (size_t i = 0; i < values.size(); ++i)
    if (again[i].name != values[i].name || again[i].type != values[i].type || again[i].data != values[i].data)
      std::abort();
  return 0;
}
