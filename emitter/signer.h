// Signature of a message: MD5 of the root element's inner text followed by
// a shared key, in base64, as a "SIGNATURE" element before the root end tag.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

class MessageSignerBase {
 public:
  virtual int32_t Sign(std::string& xml, const std::string& key) = 0;
  virtual int32_t Verify(std::string& xml, const std::string& key) = 0;
  virtual ~MessageSignerBase() = default;
};

class MessageSigner : public MessageSignerBase {
 public:
  enum Result : int32_t { kOk = 0, kNoRoot = 1, kMismatch = 2 };

  // Inserts the signature element; kNoRoot leaves `xml` unchanged.
  int32_t Sign(std::string& xml, const std::string& key) override;
  // Appends `xml` to `out` with the signature element inserted; kNoRoot
  // appends it unchanged.
  int32_t SignInto(const std::string& xml, const std::string& key, std::string& out);
  // Removes the signature element and checks it: kOk, kMismatch or kNoRoot.
  int32_t Verify(std::string& xml, const std::string& key) override;
};

// The 24 base64 characters of the MD5 digest of `data`.
std::string DigestBase64(const std::string& data);

}  // namespace telvane
