// Compiles a string table text file into a C++ source that registers the
// table in the process-wide resource chain when its module is loaded.
//
// Usage: greenhollow_string_table_compiler <input.strings> <output.cpp> <module name>
// The text format is described at greenhollow_add_string_table() in
// cmake/Greenhollow.cmake.
#include "platform/cp1252.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Failure {
  int line;
  std::string message;
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Reads one quoted string starting at text[pos] == '"'; returns its bytes in
// the system code page and moves pos past the closing quote.
std::string ReadQuoted(const std::string& text, size_t& pos, int line) {
  ++pos;
  std::string out, utf8_run;
  auto flush = [&] {
    if (utf8_run.empty()) return;
    auto converted = platform::Utf8ToCp1252(utf8_run);
    if (!converted) throw Failure{line, "text is not UTF-8 or holds a character outside Windows-1252"};
    out += *converted;
    utf8_run.clear();
  };
  for (;;) {
    if (pos >= text.size()) throw Failure{line, "missing closing quote"};
    char c = text[pos++];
    if (c == '"') break;
    if (c != '\\') {
      utf8_run += c;
      continue;
    }
    flush();
    if (pos >= text.size()) throw Failure{line, "escape at end of line"};
    char e = text[pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '?': out += '?'; break;
      case 'x': {
        int value = 0, digits = 0;
        while (digits < 2 && pos < text.size() && IsHex(text[pos])) {
          value = value * 16 + HexValue(text[pos++]);
          ++digits;
        }
        if (digits == 0) throw Failure{line, "\\x without hex digits"};
        out += char(value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int value = e - '0', digits = 1;
          while (digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7') {
            value = value * 8 + (text[pos++] - '0');
            ++digits;
          }
          if (value > 0xFF) throw Failure{line, "octal escape above \\377"};
          out += char(value);
          break;
        }
        throw Failure{line, std::string("unknown escape \\") + e};
    }
  }
  flush();
  return out;
}

void SkipSpace(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
}

std::map<uint32_t, std::string> Parse(std::istream& in) {
  std::map<uint32_t, std::string> table;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t pos = 0;
    SkipSpace(text, pos);
    if (pos == text.size() || text[pos] == '#' || text.compare(pos, 2, "//") == 0) continue;
    // The id: decimal or 0x hex, 0..65535.
    size_t start = pos;
    uint32_t id = 0;
    bool hex = text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0;
    if (hex) pos += 2;
    size_t digits_at = pos;
    while (pos < text.size() && (hex ? IsHex(text[pos]) : (text[pos] >= '0' && text[pos] <= '9'))) {
      id = id * (hex ? 16 : 10) + uint32_t(HexValue(text[pos++]));
      if (id > 0xFFFF) throw Failure{line, "id above 65535"};
    }
    if (pos == digits_at || (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '"'))
      throw Failure{line, "expected a numeric id, found \"" + text.substr(start, 20) + "\""};
    SkipSpace(text, pos);
    if (pos >= text.size() || text[pos] != '"') throw Failure{line, "expected a quoted text after the id"};
    // One or more quoted pieces, joined.
    std::string value;
    while (pos < text.size() && text[pos] == '"') {
      value += ReadQuoted(text, pos, line);
      SkipSpace(text, pos);
    }
    if (pos < text.size()) throw Failure{line, "unexpected text after the string"};
    if (!table.emplace(id, value).second) throw Failure{line, "id " + std::to_string(id) + " given twice"};
  }
  return table;
}

// A C++ string literal for arbitrary bytes (octal escapes never run into a
// following digit because they always have three digits).
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string CppName(const std::string& s) {
  std::string out;
  for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <input.strings> <output.cpp> <module name>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::map<uint32_t, std::string> table;
  try {
    table = Parse(in);
  } catch (const Failure& f) {
    std::cerr << argv[1] << ":" << f.line << ": " << f.message << "\n";
    return 1;
  }
  std::ostringstream cpp;
  cpp << "// Generated from " << std::filesystem::path(argv[1]).filename().string() << " by the string table compiler; do not edit.\n"
      << "#include \"platform/resources.h\"\n\nnamespace {\n";
  std::string name = "kStrings_" + CppName(argv[3]);
  if (table.empty()) {
    cpp << "platform::ResourceModule g_strings(" << Literal(argv[3]) << ");\n";
  } else {
    cpp << "const platform::StringTableEntry " << name << "[] = {\n";
    for (const auto& [id, text] : table)
      cpp << "    {" << id << ", " << Literal(text) << ", " << text.size() << "},\n";
    cpp << "};\n"
        << "platform::ResourceModule g_strings(" << Literal(argv[3]) << ", " << name << ", " << table.size()
        << ");\n";
  }
  cpp << "}  // namespace\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << cpp.str();
  if (!out.flush()) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
