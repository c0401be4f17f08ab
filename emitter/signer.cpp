#include "emitter/signer.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace telvane {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Root {
  size_t inner_begin = 0;  // just after the start tag
  size_t inner_end = 0;    // where the end tag begins
};

// The first start tag whose name holds a letter, and the first matching end
// tag after it: the first place after the start tag where the name stands
// between "</" and ">".
bool FindRoot(std::string_view xml, Root& root) {
  for (size_t open = xml.find('<'); open != std::string_view::npos; open = xml.find('<', open + 1)) {
    if (open + 1 < xml.size() && xml[open + 1] == '/') continue;
    bool letter = false;
    size_t close = std::string_view::npos;
    for (size_t i = open + 1; i < xml.size(); ++i) {
      if (xml[i] == '>' && letter) { close = i; break; }
      if (IsAsciiLetter(xml[i])) letter = true;
    }
    if (close == std::string_view::npos) continue;
    const std::string_view name = xml.substr(open + 1, close - open - 1);
    root.inner_begin = close + 1;
    for (size_t at = root.inner_begin + 2; at + name.size() < xml.size(); ++at) {
      const void* hit = memmem(xml.data() + at, xml.size() - at, name.data(), name.size());
      if (!hit) return false;
      at = size_t(static_cast<const char*>(hit) - xml.data());
      if (xml[at - 2] == '<' && xml[at - 1] == '/' && at + name.size() < xml.size() && xml[at + name.size()] == '>') {
        root.inner_end = at - 2;
        return true;
      }
    }
    return false;
  }
  return false;
}

// MD5 of a followed by b. The digest is fetched from the provider once and
// each thread keeps one context, so a signature costs the hashing alone.
std::string Md5(std::string_view a, std::string_view b) {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
  const EVP_MD* md = fetched ? fetched : EVP_md5();
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[MD5_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = context.get();
  if (!ctx || !EVP_DigestInit_ex2(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, a.data(), a.size()) ||
      !EVP_DigestUpdate(ctx, b.data(), b.size()) || !EVP_DigestFinal_ex(ctx, digest, &length)) {
    // No context: the one-shot form, on one joined copy.
    const std::string joined = std::string(a) + std::string(b);
    EVP_Digest(joined.data(), joined.size(), digest, &length, md, nullptr);
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Appends the base64 form of the digest (24 characters for MD5).
void AppendBase64(const std::string& digest, std::string& out) {
  unsigned char encoded[32];
  const int length = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(digest.data()),
                                     static_cast<int>(digest.size()));
  out.append(reinterpret_cast<char*>(encoded), static_cast<size_t>(length));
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
  std::string out;
  AppendBase64(Md5(data, {}), out);
  return out;
}

int32_t MessageSigner::Sign(std::string& xml, const std::string& key) {
  std::string out;
  out.reserve(xml.size() + 48);
  const int32_t result = SignInto(xml, key, out);
  if (result == kOk) xml.swap(out);
  return result;
}

int32_t MessageSigner::SignInto(const std::string& xml, const std::string& key, std::string& out) {
  Root root;
  if (!FindRoot(xml, root)) {
    out += xml;
    return kNoRoot;
  }
  const std::string_view text(xml);
  const std::string digest = Md5(text.substr(root.inner_begin, root.inner_end - root.inner_begin), key);
  out.append(text.substr(0, root.inner_end));
  out += kSignatureStart;
  AppendBase64(digest, out);
  out += kSignatureEnd;
  out.append(text.substr(root.inner_end));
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
  const std::string_view inner = std::string_view(xml).substr(root.inner_begin, root.inner_end - root.inner_begin);
  return stored == Md5(inner, key) ? kOk : kMismatch;
}

}  // namespace telvane
