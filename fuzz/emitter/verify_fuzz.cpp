// Feeds arbitrary text as a signed message to the signature check: the
// first line is the key, the rest the message; what it accepts is signed
// again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "emitter/signer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  if (line == std::string::npos) return 0;
  const std::string key = input.substr(0, line);
  std::string xml = input.substr(line + 1);
  telvane::MessageSigner signer;
  if (signer.Verify(xml, key) != telvane::MessageSigner::kOk) return 0;
  signer.Sign(xml, key);
  return 0;
}
