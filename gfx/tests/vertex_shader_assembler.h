// A small assembler of vertex shader text into the token stream the device
// takes, for the tests: "vs.1.1" then one instruction per line or per ';'
// ("m4x4 oPos, v0, c0", "mov r1.xz, -c[a0.x+4].wzyx"). Text it cannot read
// fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/d3d8/d3d8.h"

namespace gfx::testing {

// Bit 31 marks a parameter token. The index is neither masked nor range checked, so a test can
// build a register that does not exist; the write mask or swizzle is added by the caller.
inline DWORD ShaderParameter(DWORD type, DWORD index) { return 0x80000000u | type << D3DSP_REGTYPE_SHIFT | index; }

class VertexShaderAssembler {
 public:
  // Splits at ';' and then at line ends, so both separators may be mixed. The end token is added
  // even for empty text. A reading error is recorded as a test failure but does not stop the work,
  // so tokens still come back.
  std::vector<DWORD> Assemble(const std::string& text) {
    std::vector<DWORD> tokens;
    std::string line;
    std::istringstream lines(text);
    while (std::getline(lines, line, ';')) {
      std::istringstream more(line);
      std::string part;
      while (std::getline(more, part)) Statement(Trim(part), tokens);
    }
    tokens.push_back(D3DSIO_END);
    return tokens;
  }

 private:
  static std::string Trim(const std::string& s) {
    // For blank text both searches give npos, and the check below returns an empty string before
    // any length is worked out from them.
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
  }

  void Statement(const std::string& s, std::vector<DWORD>& tokens) {
    if (s.empty()) return;
    if (s == "vs.1.1" || s == "vs.1.0") {
      tokens.push_back(D3DVS_VERSION(1, s == "vs.1.1" ? 1 : 0));
      return;
    }
    static const std::map<std::string, DWORD> kOpcodes = {
        {"nop", D3DSIO_NOP},   {"mov", D3DSIO_MOV},   {"add", D3DSIO_ADD},   {"sub", D3DSIO_SUB},
        {"mad", D3DSIO_MAD},   {"mul", D3DSIO_MUL},   {"rcp", D3DSIO_RCP},   {"rsq", D3DSIO_RSQ},
        {"dp3", D3DSIO_DP3},   {"dp4", D3DSIO_DP4},   {"min", D3DSIO_MIN},   {"max", D3DSIO_MAX},
        {"slt", D3DSIO_SLT},   {"sge", D3DSIO_SGE},   {"exp", D3DSIO_EXP},   {"log", D3DSIO_LOG},
        {"lit", D3DSIO_LIT},   {"dst", D3DSIO_DST},   {"frc", D3DSIO_FRC},   {"m4x4", D3DSIO_M4x4},
        {"m4x3", D3DSIO_M4x3}, {"m3x4", D3DSIO_M3x4}, {"m3x3", D3DSIO_M3x3}, {"m3x2", D3DSIO_M3x2},
        {"expp", D3DSIO_EXPP}, {"logp", D3DSIO_LOGP}};
    // Without a space, as in "nop", the position is npos and substr takes the whole statement as
    // the name.
    size_t space = s.find(' ');
    std::string name = s.substr(0, space);
    auto op = kOpcodes.find(name);
    if (op == kOpcodes.end()) {
      ADD_FAILURE() << "unknown instruction: " << s;
      return;
    }
    // The number of operands is not compared with what the instruction takes, so a wrong count
    // reaches the device as written.
    tokens.push_back(op->second);
    if (space == std::string::npos) return;
    std::istringstream operands(s.substr(space + 1));
    std::string operand;
    bool first = true;
    // The first operand is written to and the rest are read. This matters because bits 16 and up
    // hold a write mask in a destination but a swizzle in a source.
    while (std::getline(operands, operand, ',')) {
      tokens.push_back(first ? Destination(Trim(operand)) : Source(Trim(operand)));
      first = false;
    }
  }

  // The register and its index; relative: a constant indexed by a0.x.
  static DWORD Register(const std::string& name, bool& relative) {
    relative = false;
    static const std::map<std::string, DWORD> kFixed = {
        {"oPos", ShaderParameter(D3DSPR_RASTOUT, D3DSRO_POSITION)},
        {"oFog", ShaderParameter(D3DSPR_RASTOUT, D3DSRO_FOG)},
        {"oPts", ShaderParameter(D3DSPR_RASTOUT, D3DSRO_POINT_SIZE)},
        {"a0", ShaderParameter(D3DSPR_ADDR, 0)}};
    if (auto it = kFixed.find(name); it != kFixed.end()) return it->second;
    // For "c[a0.x+4]" stoul reads the 4 and stops at the bracket; without a plus the offset is 0.
    // The prefix loop below wants a digit after the "c" and would reject this form.
    if (name.rfind("c[a0.x", 0) == 0) {
      relative = true;
      size_t plus = name.find('+');
      DWORD offset = plus == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(name.substr(plus + 1)));
      return ShaderParameter(D3DSPR_CONST, offset) | D3DVS_ADDRMODE_RELATIVE;
    }
    static const std::pair<const char*, DWORD> kFiles[] = {{"oD", D3DSPR_ATTROUT}, {"oT", D3DSPR_TEXCRDOUT},
                                                           {"r", D3DSPR_TEMP},     {"v", D3DSPR_INPUT},
                                                           {"c", D3DSPR_CONST}};
    for (const auto& [prefix, type] : kFiles) {
      std::string p = prefix;
      // Requiring a digit right after the prefix keeps other words with the same first letter from
      // matching. The number's range is left to the device.
      if (name.rfind(p, 0) == 0 && name.size() > p.size() && std::isdigit(static_cast<unsigned char>(name[p.size()])))
        return ShaderParameter(type, static_cast<DWORD>(std::stoul(name.substr(p.size()))));
    }
    ADD_FAILURE() << "unknown register: " << name;
    return 0;
  }

  // The result serves as a bit position in a write mask and as a two-bit field in a swizzle, so it
  // must stay within 0 to 3.
  static int Component(char c) {
    switch (c) {
      case 'x': return 0;
      case 'y': return 1;
      case 'z': return 2;
      case 'w': return 3;
      default:
        ADD_FAILURE() << "unknown component: " << c;
        return 0;
    }
  }

  // The name and what follows its last '.' outside brackets.
  static std::string Split(const std::string& text, std::string& suffix) {
    // The search for the dot starts at the bracket, so "c[a0.x+4].wzyx" splits into "c[a0.x+4]"
    // and "wzyx" instead of breaking at a0.x.
    size_t close = text.find(']');
    size_t dot = text.find('.', close == std::string::npos ? 0 : close);
    suffix = dot == std::string::npos ? "" : text.substr(dot + 1);
    return text.substr(0, dot);
  }

  static DWORD Destination(const std::string& text) {
    std::string mask;
    bool relative = false;
    DWORD token = Register(Split(text, mask), relative);
    // No mask means all four components. For "r1.xz" the bits are 1 and 4, so 5 goes in at bit 16.
    DWORD bits = mask.empty() ? 0xF : 0;
    for (char c : mask) bits |= 1u << Component(c);
    return token | bits << 16;
  }

  static DWORD Source(const std::string& text) {
    bool negate = !text.empty() && text[0] == '-';
    std::string swizzle;
    bool relative = false;
    // The minus has to come off first, because Register matches names from their first character.
    DWORD token = Register(Split(negate ? text.substr(1) : text, swizzle), relative);
    // The default must be filled in before the padding loop, which calls back() and needs at least
    // one character. A short swizzle repeats its last letter: "xy" becomes "xyyy".
    if (swizzle.empty()) swizzle = "xyzw";
    while (swizzle.size() < 4) swizzle += swizzle.back();  // ".x" reads x four times
    DWORD bits = 0;
    // Two bits go to each component, x lowest: "wzyx" gives 3 + 2*4 + 1*16 + 0*64 = 0x1B, and
    // "xyzw" gives 0xE4, the plain order.
    for (int i = 0; i < 4; ++i) bits |= static_cast<DWORD>(Component(swizzle[i])) << (D3DVS_SWIZZLE_SHIFT + 2 * i);
    return token | bits | (negate ? DWORD{D3DSPSM_NEG} : 0);
  }
};

inline std::vector<DWORD> AssembleVertexShader(const std::string& text) { return VertexShaderAssembler().Assemble(text); }

}  // namespace gfx::testing
