/*
 * Converts a key's values between a vector and line-based text, and supplies the name comparison,
 * ordering and directory-name encoding that go with it. FormatRegistryValues picks the most
 * readable spelling that still restores the exact type and bytes, falling back to hex.
 * ParseRegistryValues reads line by line, handing each to a LineParser that consumes tokens from
 * left to right, and merges repeated names through a set of vector indexes. Comparison, ordering
 * and hashing all go through Fold, so they agree on which names are the same. No state outlives a
 * call.
 */
#include "platform/registry_values.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace platform {
namespace {

// Just these types have a spelling of their own in the text; others are written as hex(N) with
// their number, so unknown types survive a round trip.
constexpr uint32_t kTypeSz = 1;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;

const char kHexDigits[] = "0123456789abcdef";

// Upper-case form of a Windows-1252 byte.
unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // 0xF7 is the division sign, which sits among the lower-case letters but has no upper-case form.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// Hashes folded bytes because names that RegistryNamesEqual accepts must get the same hash, or the
// set would miss duplicates: "Path" and "PATH" hash alike.
size_t FoldedHash(std::string_view name) {
  size_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ Fold(static_cast<unsigned char>(c))) * 1099511628211ull;
  return h;
}

// Set of indexes into a value list, keyed by the values' names without case.
struct NameIndexHash {
  const std::vector<RegistryValue>* values;
  size_t operator()(size_t i) const { return FoldedHash((*values)[i].name); }
};
struct NameIndexEqual {
  const std::vector<RegistryValue>* values;
  bool operator()(size_t a, size_t b) const { return RegistryNamesEqual((*values)[a].name, (*values)[b].name); }
};

// Escaping control bytes keeps a value on one line: a newline in the data becomes \x0a and cannot
// end the line early. Bytes from 0x80 up are written raw.
bool NeedsEscape(unsigned char c) { return c == '\\' || c == '"' || c < 0x20 || c == 0x7F; }

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // For a"b the loop appends a, then the escaped quote, and moves run to 2; the append after the
  // loop adds b.
  size_t run = 0;  // start of the pending stretch that needs no escapes
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!NeedsEscape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '\\' || c == '"') {
      const char escaped[2] = {'\\', char(c)};
      out.append(escaped, 2);
    } else {
      const char escaped[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
      out.append(escaped, 4);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// `v` in lower-case hex, padded with zeros to at least `width` digits.
void AppendHexNumber(std::string& out, uint32_t v, int width) {
  char digits[8];
  int n = 0;
  // Digits come out lowest first and are reversed below. Running at least once gives 0 a digit.
  // For 0x2a and width 8, n is 2, so six zeros precede "2a". Eight slots hold any 32-bit number.
  do {
    digits[n++] = kHexDigits[v & 15];
    v >>= 4;
  } while (v);
  for (int i = n; i < width; ++i) out += '0';
  while (n) out += digits[--n];
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
  // Without this return the size below would wrap around, as 0 * 3 - 1 is negative.
  if (data.empty()) return;
  size_t at = out.size();
  // Fills the whole stretch with commas, then overwrites two of every three characters: bytes 01
  // ff take 5 characters, "01,ff".
  out.resize(at + data.size() * 3 - 1, ',');
  char* p = out.data() + at;
  for (uint8_t b : data) {
    p[0] = kHexDigits[b >> 4];
    p[1] = kHexDigits[b & 15];
    p += 3;
  }
}

// A REG_SZ can be written as a quoted string when its data is text ending in
// exactly one NUL.
bool IsPlainString(const std::vector<uint8_t>& data) {
  // The empty test must come first, since back() and end() - 1 need an element. Data with no final
  // NUL, or with an inner one, is written as hex(1) instead, so its exact bytes are kept.
  if (data.empty() || data.back() != 0) return false;
  return std::find(data.begin(), data.end() - 1, uint8_t(0)) == data.end() - 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line. Tokens may be preceded by spaces or tabs, and pos_ never passes the end
// of the line. It keeps a view, so the text must outlive it.
class LineParser {
 public:
  LineParser(std::string_view line) : s_(line) {}

  bool AtEnd() {
    SkipSpaces();
    return pos_ >= s_.size();
  }
  bool Consume(char c) {
    SkipSpaces();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool ConsumeWord(std::string_view word) {
    SkipSpaces();
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // A quoted string with the escapes AppendQuoted writes.
  bool Quoted(std::string* out, std::string* error) {
    if (!Consume('"')) return Fail(error, "expected '\"'");
    out->clear();
    while (pos_ < s_.size()) {
      // Jumps to the next quote or backslash and copies the stretch before it whole; blanks inside
      // the quotes are kept.
      size_t stop = s_.find_first_of("\"\\", pos_);
      if (stop == std::string_view::npos) break;
      out->append(s_.data() + pos_, stop - pos_);
      pos_ = stop + 1;
      if (s_[stop] == '"') return true;
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      if (e == '\\' || e == '"') {
        *out += e;
      } else if (e == 'x' && pos_ + 2 <= s_.size() && HexValue(s_[pos_]) >= 0 && HexValue(s_[pos_ + 1]) >= 0) {
        *out += char(HexValue(s_[pos_]) * 16 + HexValue(s_[pos_ + 1]));
        pos_ += 2;
      } else {
        return Fail(error, "bad escape in quoted text");
      }
    }
    return Fail(error, "unterminated quoted text");
  }
  // Hexadecimal number of 1..maxDigits digits.
  bool Number(uint32_t* out, size_t maxDigits, std::string* error) {
    SkipSpaces();
    size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < s_.size() && HexValue(s_[pos_]) >= 0 && pos_ - start < maxDigits) v = v * 16 + HexValue(s_[pos_++]);
    if (pos_ == start) return Fail(error, "expected a hexadecimal number");
    // The loop stops after maxDigits, so a further digit here means the number is too long: nine
    // digits are refused with a limit of 8, rather than cut to 32 bits.
    if (pos_ < s_.size() && HexValue(s_[pos_]) >= 0) return Fail(error, "hexadecimal number too long");
    *out = uint32_t(v);
    return true;
  }
  // Comma-separated bytes; *continued is set when the list ends in '\'.
  bool HexList(std::vector<uint8_t>* out, bool* continued, std::string* error) {
    *continued = false;
    // An empty list is valid only if no bytes were read before, so "hex:" gives empty data, while
    // a blank line after a continuation is an error.
    if (AtEnd()) return out->empty() ? true : Fail(error, "expected a byte after ','");
    // Each byte takes three characters but the last takes two, hence the + 1: "01,ff" has 5
    // characters and gives 2 bytes.
    out->reserve(out->size() + (s_.size() - pos_ + 1) / 3);
    for (;;) {
      SkipSpaces();
      if (pos_ + 2 > s_.size() || HexValue(s_[pos_]) < 0 || HexValue(s_[pos_ + 1]) < 0)
        return Fail(error, "expected a two-digit hexadecimal byte");
      out->push_back(uint8_t(HexValue(s_[pos_]) * 16 + HexValue(s_[pos_ + 1])));
      pos_ += 2;
      if (!Consume(',')) break;
      // A continuation is recognised only after a comma. Bytes are appended to *out, so the caller
      // passes the same vector for the following line.
      if (Consume('\\')) {
        if (!AtEnd()) return Fail(error, "text after line continuation");
        *continued = true;
        return true;
      }
    }
    if (!AtEnd()) return Fail(error, "unexpected text after the value");
    return true;
  }

 private:
  void SkipSpaces() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  static bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::string FormatRegistryValues(const std::vector<RegistryValue>& values) {
  std::string out = "; registry values\n";
  for (const RegistryValue& v : values) {
    if (v.name.empty())
      out += '@';
    else
      AppendQuoted(out, v.name);
    out += '=';
    // The quoted form drops the final NUL and the parser adds it back. Strings of any other shape
    // go to the hex branch.
    if (v.type == kTypeSz && IsPlainString(v.data)) {
      AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == kTypeDword && v.data.size() == 4) {
      // The data is little-endian: bytes 2a 00 00 00 are written as dword:0000002a. A REG_DWORD of
      // another length is written as hex(4) to keep its size.
      uint32_t d = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 | uint32_t(v.data[3]) << 24;
      out += "dword:";
      AppendHexNumber(out, d, 8);
    } else {
      if (v.type == kTypeBinary) {
        out += "hex:";
      } else {
        out += "hex(";
        AppendHexNumber(out, v.type, 1);
        out += "):";
      }
      AppendHexBytes(out, v.data);
    }
    out += '\n';
  }
  return out;
}

// On failure *values still holds the values completed before the bad line, so callers must check
// the result. *error is written only on failure.
bool ParseRegistryValues(std::string_view text, std::vector<RegistryValue>* values, std::string* error) {
  values->clear();
  size_t lineNumber = 0;
  size_t pos = 0;
  auto nextLine = [&](std::string_view* line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    *line = text.substr(pos, end - pos);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    // May step one past the end of the text when the last line has no newline; the test at the top
    // allows for that.
    pos = end + 1;
    ++lineNumber;
    return true;
  };
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };

  // The line count bounds the number of values, so the vector does not reallocate while parsing,
  // and it also sizes the set's buckets.
  values->reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  std::unordered_set<size_t, NameIndexHash, NameIndexEqual> seen(values->capacity(), NameIndexHash{values},
                                                                 NameIndexEqual{values});
  std::string_view line;
  while (nextLine(&line)) {
    size_t first = line.find_first_not_of(" \t");
    // Section lines are skipped, not interpreted, so values under different sections land in one
    // list.
    if (first == std::string_view::npos || line[first] == ';' || line[first] == '[') continue;
    LineParser p(line);
    RegistryValue v;
    std::string why;
    if (!p.Consume('@') && !p.Quoted(&v.name, &why)) return fail(why);
    if (!p.Consume('=')) return fail("expected '='");
    if (p.ConsumeWord("dword:")) {
      uint32_t d = 0;
      if (!p.Number(&d, 8, &why)) return fail(why);
      if (!p.AtEnd()) return fail("unexpected text after the value");
      v.type = kTypeDword;
      v.data = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    } else if (p.ConsumeWord("hex")) {
      v.type = kTypeBinary;
      if (p.Consume('(')) {
        if (!p.Number(&v.type, 8, &why)) return fail(why);
        if (!p.Consume(')')) return fail("expected ')'");
      }
      if (!p.Consume(':')) return fail("expected ':'");
      bool continued = false;
      if (!p.HexList(&v.data, &continued, &why)) return fail(why);
      while (continued) {
        if (!nextLine(&line)) return fail("hex list continues past the end of the file");
        LineParser q(line);
        if (!q.HexList(&v.data, &continued, &why)) return fail(why);
      }
    } else {
      std::string s;
      if (!p.Quoted(&s, &why)) return fail(why);
      if (!p.AtEnd()) return fail("unexpected text after the value");
      v.type = kTypeSz;
      v.data.assign(s.begin(), s.end());
      v.data.push_back(0);
    }
    values->push_back(std::move(v));
    // The value must already be in the vector, because the set hashes and compares by looking up
    // the index there. If the name exists, the insert is refused and *it is the earlier index;
    // that entry takes the new type and data but keeps its position and first spelling, and the
    // popped index was never stored.
    auto [it, added] = seen.insert(values->size() - 1);
    if (!added) {
      RegistryValue& same = (*values)[*it];
      same.type = values->back().type;
      same.data = std::move(values->back().data);
      values->pop_back();
    }
  }
  return true;
}

bool RegistryNamesEqual(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so names of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool RegistryNameLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Breaks ties by raw bytes, so "ABC" sorts before "abc" and the order of distinct names is
  // fixed. Names that differ only in case are therefore not equivalent in this order.
  return a < b;
}

std::string EncodeRegistryKeyName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Encoding a leading dot keeps a subkey from colliding with ".values", ".lock", "." or "..",
    // and '/' would split the path. '%' is encoded so that decoding is unambiguous: ".a/b" becomes
    // "%2Ea%2Fb".
    if (c == '/' || c == '%' || (i == 0 && c == '.')) {
      out += '%';
      out += char(std::toupper(kHexDigits[c >> 4]));
      out += char(std::toupper(kHexDigits[c & 15]));
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string DecodeRegistryKeyName(std::string_view entry) {
  std::string out;
  for (size_t i = 0; i < entry.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands, so "%2" stays "%2". Digits of
    // either case are accepted.
    if (entry[i] == '%' && i + 2 < entry.size() && HexValue(entry[i + 1]) >= 0 && HexValue(entry[i + 2]) >= 0) {
      out += char(HexValue(entry[i + 1]) * 16 + HexValue(entry[i + 2]));
      i += 2;
    } else {
      out += entry[i];
    }
  }
  return out;
}

}  // namespace platform
