/*
 * Allocates length-prefixed UTF-16 strings and converts text between UTF-8, UTF-16 and code page
 * 1252. A BSTR points just past its prefix, so the allocation, length and free functions depend on
 * the same layout. The code page conversions go by way of UTF-8, and malformed Unicode is replaced
 * rather than reported.
 */
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/cp1252.h"

namespace platform {

// The block is a 4-byte prefix, the characters and a terminator. For u"abc" that is 4 + 6 + 2 = 12
// bytes with 6 in the prefix, and the caller gets the address of the first character. Returns null
// when malloc fails; null text gives zeroed characters to fill in.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

// Null stays null, while an empty string gets a real block. The length stops at the first NUL, so
// text with embedded NULs needs SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

void SysFreeString(BSTR text) {
  // Steps back to the start of the malloc block, so text must be the exact pointer
  // SysAllocStringLen returned.
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof prefix);
  // The prefix counts bytes without the terminator: 6 gives 3 characters.
  return prefix / sizeof(OLECHAR);
}

BSTR BstrFromUtf16(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

BSTR BstrFromUtf8(std::string_view text) { return BstrFromUtf16(Utf8ToUtf16(text)); }

std::u16string_view BstrView(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view(); }

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the worst case: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // An extra of 4 marks a byte that cannot start a sequence, such as a stray continuation byte.
    size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
    uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra < 4 && i + extra < text.size();
    for (size_t k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0 80 would decode to 0), surrogates and values above 0x10FFFF.
    // Testing valid first also keeps an extra of 4 from indexing past the table.
    if (valid && (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(u'\uFFFD');
      // Skips just the one byte, so in C3 41 the 41 is still read as 'A' after the replacement
      // character.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half has been used up by the pair, so the loop must not see it again.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes U+FFFD.
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) { return Utf8ToUtf16(Cp1252ToUtf8(text)); }

std::string Utf16ToCp1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // Each unit is converted alone, so the halves of a surrogate pair both arrive as U+FFFD. Every
    // unit adds exactly one byte to the output.
    const std::string one = Utf16ToUtf8(std::u16string_view(&c, 1));
    const auto narrow = Utf8ToCp1252(one);
    out += narrow && narrow->size() == 1 ? *narrow : std::string("?");
  }
  return out;
}

}  // namespace platform
