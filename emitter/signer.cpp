#include "emitter/signer.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

namespace telvane {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Root {
  std::string name;
  size_t inner_begin = 0;  // just after the start tag
  size_t inner_end = 0;    // where the end tag begins
};

// The first start tag whose name holds a letter, and the first matching end
// tag after it.
bool FindRoot(const std::string& xml, Root& root) {
  for (size_t open = 0; open < xml.size(); ++open) {
    if (xml[open] != '<' || (open + 1 < xml.size() && xml[open + 1] == '/')) continue;
    bool letter = false;
    size_t close = std::string::npos;
    for (size_t i = open + 1; i < xml.size(); ++i) {
      if (xml[i] == '>' && letter) { close = i; break; }
      if (IsAsciiLetter(xml[i])) letter = true;
    }
    if (close == std::string::npos) continue;
    root.name = xml.substr(open + 1, close - open - 1);
    root.inner_begin = close + 1;
    const size_t end = xml.find("</" + root.name + ">", root.inner_begin);
    if (end == std::string::npos) return false;
    root.inner_end = end;
    return true;
  }
  return false;
}

std::string Md5(const std::string& data) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Base64 decoding that skips characters outside the alphabet and stops at
// the first "=".
std::string DecodeBase64Lenient(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

const char kSignatureStart[] = "<SIGNATURE>";
const char kSignatureEnd[] = "</SIGNATURE>";

}  // namespace

std::string DigestBase64(const std::string& data) {
  const std::string digest = Md5(data);
  unsigned char encoded[32];
  const int length = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()),
                                     static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
}

int32_t MessageSigner::Sign(std::string& xml, const std::string& key) {
  Root root;
  if (!FindRoot(xml, root)) return kNoRoot;
  const std::string inner = xml.substr(root.inner_begin, root.inner_end - root.inner_begin);
  const std::string element = kSignatureStart + DigestBase64(inner + key) + kSignatureEnd;
  xml.insert(root.inner_end, element);
  return kOk;
}

int32_t MessageSigner::Verify(std::string& xml, const std::string& key) {
  Root root;
  if (!FindRoot(xml, root)) return kNoRoot;
  const size_t start = xml.find(kSignatureStart, root.inner_begin);
  if (start == std::string::npos || start >= root.inner_end) return kNoRoot;
  const size_t value = start + sizeof kSignatureStart - 1;
  const size_t end = xml.find(kSignatureEnd, value);
  if (end == std::string::npos || end + sizeof kSignatureEnd - 1 > root.inner_end) return kNoRoot;
  const std::string stored = DecodeBase64Lenient(xml.substr(value, end - value));
  xml.erase(start, end + sizeof kSignatureEnd - 1 - start);
  if (!FindRoot(xml, root)) return kNoRoot;
  const std::string inner = xml.substr(root.inner_begin, root.inner_end - root.inner_begin);
  return stored == Md5(inner + key) ? kOk : kMismatch;
}

}  // namespace telvane
