// Texts of the message XML: names, numbers, escaping, elements.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

// A name counts when it holds at least one ASCII letter or digit.
bool IsValidName(const char* name);

std::string NumberText(int32_t value);
// 15 significant digits; fixed notation for decimal exponents -1 to 14,
// else exponential with three exponent digits; trailing fraction zeros
// dropped, the point kept.
std::string NumberText(double value);

std::string EscapeAttribute(const std::string& text);
std::string EscapeText(const std::string& text);

// <name>content</name>
void AppendElement(std::string& out, const std::string& name, const std::string& content);
// <name name="attr">content</name>
void AppendNamedElement(std::string& out, const std::string& element, const std::string& attribute,
                        const std::string& content);

}  // namespace telvane
