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

}  // namespace platform
