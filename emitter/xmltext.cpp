/*
 * Turns names, numbers and text into pieces of XML. The append functions copy element names and
 * content as they are, so content must be escaped or built from elements beforehand.
 */
#include "emitter/xmltext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace telvane {

// Other characters are allowed beside the one letter or digit required, so a valid name may still
// need escaping.
bool IsValidName(const char* name) {
  if (name == nullptr) return false;
  for (const char* c = name; *c; ++c)
    if ((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) return true;
  return false;
}

std::string NumberText(int32_t value) { return std::to_string(value); }

std::string NumberText(double value) {
  char buffer[512];
  // The decimal exponent after rounding to 15 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  const char* e = std::strchr(buffer, 'e');
  if (e == nullptr) return buffer;  // inf, nan
  const int exponent = std::atoi(e + 1);
  std::string text;
  // Here 14 - exponent decimals make fifteen significant digits: 123.456 has exponent 2 and gets
  // 12 decimals. At exponent 14 none remain, so no point is written.
  if (exponent >= -1 && exponent <= 14) {
    std::snprintf(buffer, sizeof buffer, "%.*f", 14 - exponent, value);
    text = buffer;
  } else {
    std::string mantissa(buffer, static_cast<size_t>(e - buffer));
    std::snprintf(buffer, sizeof buffer, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = mantissa + buffer;
  }
  // Drop trailing zeros of the fraction, keep the point.
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  size_t end = text.find('e', point);
  if (end == std::string::npos) end = text.size();
  size_t keep = end;
  while (keep > point + 1 && text[keep - 1] == '0') --keep;
  // Joins the trimmed number to its exponent, if any: 1.00000000000000e+015 becomes 1.e+015.
  return text.substr(0, keep) + text.substr(end);
}

// Works on one character at a time, so the ampersands it adds are not escaped again.
std::string EscapeAttribute(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendElement(std::string& out, const std::string& name, const std::string& content) {
  out += '<';
  out += name;
  out += '>';
  out += content;
  out += "</";
  out += name;
  out += '>';
}

// Only the attribute is escaped here; element and content are not.
void AppendNamedElement(std::string& out, const std::string& element, const std::string& attribute,
                        const std::string& content) {
  out += '<';
  out += element;
  out += " name=\"";
  out += EscapeAttribute(attribute);
  out += "\">";
  out += content;
  out += "</";
  out += element;
  out += '>';
}

}  // namespace telvane
