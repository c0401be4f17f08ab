// Conversion between the system's narrow text (Windows-1252) and UTF-8, for
// the places where text meets the Linux side: terminals, GTK, source files.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Every byte converts; the five bytes that the code page leaves unassigned
// become the control characters of the same number.
std::string Cp1252ToUtf8(std::string_view text);

// Nothing when the text is not valid UTF-8 or holds a character that the code
// page cannot represent.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

// One byte of narrow text as a UTF-16 code unit.
char16_t Cp1252ToUtf16Unit(char byte);

// One UTF-16 code unit as narrow text; '?' (the code page's default
// character) for a unit the code page cannot hold, surrogates included.
char Utf16UnitToCp1252(char16_t unit);

}  // namespace platform
