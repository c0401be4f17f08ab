/*
 * Decodes a vertex shader's token stream into instructions and refuses the whole stream at the
 * first token it cannot accept. A single cursor moves forward through the tokens: Read handles the
 * version, comments and end token, and passes each other token to ReadInstruction, which takes one
 * destination and then the sources its opcode calls for. Type, index, mask and modifier are
 * checked as each parameter is decoded, because the interpreter indexes its register arrays
 * without testing them again. A failure writes its reason to the caller's string and ends in a
 * null program.
 */
#include "gfx/core/raster/vertex_shader_program.h"

#include <cstdio>

namespace gfx::raster {

namespace {

// Set on parameter tokens and clear on instruction tokens, which is how a missing or surplus
// parameter is noticed.
constexpr DWORD kParameterBit = 0x80000000u;
constexpr DWORD kRegisterNumberMask = 0x00001FFFu;
constexpr DWORD kRasterOutputs = 3;  // oPos, oFog, oPts
constexpr DWORD kColourOutputs = 2;  // oD0, oD1

// Sources each instruction reads; -1 for an opcode outside vertex shader 1.1.
int SourceCount(DWORD opcode) {
  switch (opcode) {
    case D3DSIO_NOP:
      return 0;
    case D3DSIO_MOV:
    case D3DSIO_RCP:
    case D3DSIO_RSQ:
    case D3DSIO_EXP:
    case D3DSIO_LOG:
    case D3DSIO_LIT:
    case D3DSIO_FRC:
    case D3DSIO_EXPP:
    case D3DSIO_LOGP:
      return 1;
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_MIN:
    case D3DSIO_MAX:
    case D3DSIO_SLT:
    case D3DSIO_SGE:
    case D3DSIO_DST:
    // Two source tokens, although the second stands for a run of consecutive registers, one per
    // row.
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2:
      return 2;
    case D3DSIO_MAD:
      return 3;
    default:
      return -1;
  }
}

// Good for one stream. The tokens and the error string belong to the caller and must stay alive
// while it reads.
class StreamReader {
 public:
  StreamReader(const DWORD* tokens, size_t available, std::string& error)
      : tokens_(tokens), available_(available), error_(error) {}

  std::shared_ptr<const VertexShaderProgram> Read() {
    auto program = std::make_shared<VertexShaderProgram>();
    if (!tokens_ || available_ == 0) return Fail("the function has no version token");
    program->version = tokens_[0];
    if (program->version != D3DVS_VERSION(1, 0) && program->version != D3DVS_VERSION(1, 1))
      return Fail("version token 0x%08X is not vertex shader 1.0 or 1.1", program->version);
    at_ = 1;
    for (;;) {
      // Tested before every token, so a stream that lacks its end token stops at the available
      // count.
      if (at_ >= available_) return Fail("the function ends without its end token");
      DWORD token = tokens_[at_];
      if (token == D3DSIO_END) break;
      if ((token & 0xFFFF) == D3DSIO_COMMENT && !(token & kParameterBit)) {
        // The length counts the tokens after the comment token itself, so a length of 3 moves the
        // cursor by 4. The subtraction below cannot wrap, because at_ is less than available_
        // here.
        size_t length = (token >> 16) & 0x7FFF;
        if (length > available_ - at_ - 1) return Fail("a comment at token %zu runs past the function", at_);
        at_ += 1 + length;
        continue;
      }
      ShaderInstruction instruction;
      if (!ReadInstruction(token, instruction)) return nullptr;
      program->instructions.push_back(instruction);
    }
    // The cursor rests on the end token, and the extra 1 keeps that token in the copy.
    program->tokens.assign(tokens_, tokens_ + at_ + 1);
    return program;
  }

 private:
  // Returns a null pointer so that Read can fail in one statement; the bool helpers ignore it and
  // return false themselves. Messages are cut to 159 characters.
  template <class... Args>
  std::nullptr_t Fail(const char* format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    error_ = text;
    return nullptr;
  }

  bool ReadInstruction(DWORD token, ShaderInstruction& instruction) {
    const size_t where = at_;
    instruction.opcode = token & 0xFFFF;
    int sources = SourceCount(instruction.opcode);
    // An instruction token must have its upper half clear. A surplus parameter, which has its top
    // bit set, is therefore refused here when it turns up where the next instruction should begin.
    if ((token & 0xFFFF0000u) != 0 || sources < 0) {
      Fail("token %zu (0x%08X) is not a vertex shader 1.1 instruction", where, token);
      return false;
    }
    ++at_;
    if (instruction.opcode == D3DSIO_NOP) return true;
    DWORD dest = 0;
    // The opcode must already be stored, because the checks on destination and sources depend on
    // it.
    if (!NextParameter(where, dest) || !ReadDestination(dest, instruction)) return false;
    instruction.sourceCount = static_cast<UINT>(sources);
    for (int i = 0; i < sources; ++i) {
      DWORD source = 0;
      if (!NextParameter(where, source) || !ReadSource(source, i, instruction)) return false;
    }
    return true;
  }

  // Leaves the cursor one past the token it hands out, and Bad counts on that when it reports the
  // position.
  bool NextParameter(size_t instruction, DWORD& token) {
    if (at_ >= available_ || !(tokens_[at_] & kParameterBit)) {
      Fail("the instruction at token %zu lacks a parameter", instruction);
      return false;
    }
    token = tokens_[at_++];
    return true;
  }

  bool ReadDestination(DWORD token, ShaderInstruction& instruction) {
    ShaderOperand& d = instruction.dest;
    d.type = (token >> D3DSP_REGTYPE_SHIFT) & 7;
    d.index = token & kRegisterNumberMask;
    d.mask = (token >> 16) & 0xF;
    // Relative addressing, result modifiers and shifts are not for vertex shader destinations.
    if ((token & 0x0FF0E000u) != 0 || d.mask == 0) return Bad(token, "destination");
    bool ok = false;
    switch (d.type) {
      case D3DSPR_TEMP:
        ok = d.index < kShaderTempRegisters;
        break;
      case D3DSPR_ADDR:  // a0.x, written by mov only
        ok = d.index == 0 && d.mask == 1 && instruction.opcode == D3DSIO_MOV;
        break;
      case D3DSPR_RASTOUT:
        ok = d.index < kRasterOutputs;
        break;
      case D3DSPR_ATTROUT:
        ok = d.index < kColourOutputs;
        break;
      case D3DSPR_TEXCRDOUT:
        ok = d.index < kShaderTexCoordOutputs;
        break;
      default:
        break;
    }
    if (!ok) return Bad(token, "destination");
    // The matrix instructions write one component per row.
    if (UINT rows = MatrixRows(instruction.opcode)) d.mask &= (1u << rows) - 1;
    // Trimming can leave nothing to write: m3x2 keeps only x and y, so a mask of z alone becomes 0
    // and is refused, while m4x3 with a full mask just loses w.
    if (d.mask == 0) return Bad(token, "destination");
    return true;
  }

  bool ReadSource(DWORD token, int which, ShaderInstruction& instruction) {
    ShaderOperand& s = instruction.sources[which];
    s.type = (token >> D3DSP_REGTYPE_SHIFT) & 7;
    s.index = token & kRegisterNumberMask;
    s.relative = (token & D3DVS_ADDRMODE_RELATIVE) != 0;
    // Two bits per component, x lowest: swizzle bits 0xE4 decode to 0, 1, 2, 3, which leaves the
    // order as it is.
    for (int c = 0; c < 4; ++c) s.swizzle[c] = static_cast<uint8_t>((token >> (D3DVS_SWIZZLE_SHIFT + 2 * c)) & 3);
    DWORD modifier = (token >> D3DSP_SRCMOD_SHIFT) & 0xF;
    s.negate = modifier == 1;
    // Of the source modifiers only none (0) and negate (1) are accepted.
    if ((token & 0x0000C000u) != 0 || modifier > 1) return Bad(token, "source");
    // The matrix instructions read their second source and the registers after it.
    UINT span = which == 1 && MatrixRows(instruction.opcode) ? MatrixRows(instruction.opcode) : 1;
    // Stays 0 for register kinds that cannot be read, and the range test then refuses them
    // whatever their index.
    UINT limit = 0;
    switch (s.type) {
      case D3DSPR_TEMP:
        limit = kShaderTempRegisters;
        break;
      case D3DSPR_INPUT:
        limit = kShaderInputRegisters;
        break;
      case D3DSPR_CONST:
        limit = kMaxVertexShaderConstants;
        break;
      default:
        break;
    }
    // The whole run has to fit: m4x3 may start its rows at r9, since 9 + 3 = 12, but not at r10.
    // For a relative constant only the base index is checked here, as a0.x is known only when the
    // program runs.
    if ((s.relative && s.type != D3DSPR_CONST) || s.index + span > limit) return Bad(token, "source");
    return true;
  }

  bool Bad(DWORD token, const char* what) {
    Fail("token %zu (0x%08X) is not a %s register the instruction can use", at_ - 1, token, what);
    return false;
  }

  const DWORD* tokens_;
  size_t available_;
  // Written only on failure; after a successful read it still holds what the caller had in it.
  std::string& error_;
  size_t at_ = 0;
};

}  // namespace

// Also serves as the test for a matrix instruction, since 0 means any other opcode.
UINT MatrixRows(DWORD opcode) {
  switch (opcode) {
    case D3DSIO_M4x4:
    case D3DSIO_M3x4:
      return 4;
    case D3DSIO_M4x3:
    case D3DSIO_M3x3:
      return 3;
    case D3DSIO_M3x2:
      return 2;
    default:
      return 0;
  }
}

// In the opcode names the first digit is the number of components in a row and the second the
// number of rows, so m4x3 takes three four-component dot products.
bool MatrixRowsHaveFour(DWORD opcode) {
  return opcode == D3DSIO_M4x4 || opcode == D3DSIO_M4x3;
}

std::shared_ptr<const VertexShaderProgram> ReadVertexShader(const DWORD* tokens, size_t available,
                                                            std::string& error) {
  return StreamReader(tokens, available, error).Read();
}

}  // namespace gfx::raster
