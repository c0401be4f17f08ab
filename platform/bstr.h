// BSTR: UTF-16 text behind a 32-bit byte-length prefix, NUL-terminated, owned
// by whoever receives it; and the conversions that text needs at the edges.
#pragma once
#include <string>
#include <string_view>

#include "platform/com.h"

namespace platform {

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);  // 0 for null

BSTR BstrFromUtf16(std::u16string_view text);
BSTR BstrFromUtf8(std::string_view text);
std::u16string_view BstrView(BSTR text);  // empty for null

// Invalid UTF-8 bytes and unpaired surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The system's narrow text (Windows-1252) and UTF-16; characters that the
// code page cannot hold become '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace platform
