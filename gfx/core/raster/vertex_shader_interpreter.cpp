/*
 * Executes a decoded vertex shader on one vertex by stepping through its instructions against a
 * small set of registers. Each run builds a new machine, so temporaries, outputs and the address
 * register carry nothing over between vertices. An instruction fetches its sources, computes a
 * full four-component result and stores it through the destination's write mask; after the last
 * one, the output registers are clamped and copied to the pipeline vertex. Register indices are
 * used as the program reader checked them, and only constant indices, which a0.x can shift, are
 * tested at run time.
 */
#include "gfx/core/raster/vertex_shader_interpreter.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace gfx::raster {

namespace {

using Vec4 = std::array<float, 4>;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Texture coordinates are kept within this range, so that sampling can
// turn any of them into a texel index.
constexpr float kMaxTexCoord = 65536.0f;
// a0.x is kept within this range; any index it makes beyond the constants reads zeros.
constexpr float kMaxAddress = 4096.0f;

// 0..1; NaN gives 0.
float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Infinities and NaN give 0, and a finite 1e9 is held at 65536.
float DrawableTexCoord(float v) { return std::isfinite(v) ? std::fmax(-kMaxTexCoord, std::fmin(v, kMaxTexCoord)) : 0.0f; }

// The low eight mantissa bits cleared: the partial precision of expp and logp.
float Partial(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & 0xFFFFFF00u); }

float Dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
Vec4 Splat(float v) { return {v, v, v, v}; }

class Machine {
 public:
  // Sets only the outputs whose default is not zero; the member initialisers clear the rest.
  // Constants and inputs are held by reference and must outlive the machine.
  Machine(const ShaderConstants& constants, const ShaderInputs& inputs) : constants_(constants), inputs_(inputs) {
    colours_[0] = {1, 1, 1, 1};
    rast_[D3DSRO_FOG] = {1, 0, 0, 0};
    rast_[D3DSRO_POSITION] = {0, 0, 0, 1};
  }

  // The result is complete before Write runs, so an instruction may name the same register as
  // source and destination, even a matrix instruction that overwrites one of its own rows.
  void Execute(const ShaderInstruction& in) {
    // A nop keeps the default destination, r0 with a full mask, so going on would clear r0.
    if (in.opcode == D3DSIO_NOP) return;
    Vec4 s[kShaderMaxSources];
    for (UINT i = 0; i < in.sourceCount; ++i) s[i] = Source(in.sources[i], 0);
    Vec4 r{};
    switch (in.opcode) {
      case D3DSIO_MOV:
        r = s[0];
        break;
      case D3DSIO_ADD:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] + s[1][c];
        break;
      case D3DSIO_SUB:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] - s[1][c];
        break;
      case D3DSIO_MUL:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] * s[1][c];
        break;
      case D3DSIO_MAD:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] * s[1][c] + s[2][c];
        break;
      case D3DSIO_DP3:
        r = Splat(Dot3(s[0], s[1]));
        break;
      case D3DSIO_DP4:
        r = Splat(Dot4(s[0], s[1]));
        break;
      case D3DSIO_RCP:
        // Scalar instructions read w after swizzling; a source written as .x has x copied there.
        // Zero of either sign gives positive infinity.
        r = Splat(s[0][3] == 0.0f ? kInfinity : 1.0f / s[0][3]);
        break;
      case D3DSIO_RSQ: {
        float v = std::fabs(s[0][3]);
        // The sign is dropped before the root: -4 gives 0.5.
        r = Splat(v == 0.0f ? kInfinity : 1.0f / std::sqrt(v));
        break;
      }
      case D3DSIO_MIN:
        // When the comparison fails, as it does for a NaN in either source, the second source is
        // taken; max below does the same.
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] < s[1][c] ? s[0][c] : s[1][c];
        break;
      case D3DSIO_MAX:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] >= s[1][c] ? s[0][c] : s[1][c];
        break;
      case D3DSIO_SLT:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] < s[1][c] ? 1.0f : 0.0f;
        break;
      case D3DSIO_SGE:
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] >= s[1][c] ? 1.0f : 0.0f;
        break;
      case D3DSIO_EXP:
        r = Splat(std::exp2(s[0][3]));
        break;
      case D3DSIO_LOG: {
        float v = std::fabs(s[0][3]);
        // A finite floor instead of minus infinity, so that multiplying the result by 0 gives 0
        // and not NaN.
        r = Splat(v == 0.0f ? -FLT_MAX : std::log2(v));
        break;
      }
      case D3DSIO_EXPP: {
        float w = s[0][3], whole = std::floor(w);
        // For w = 2.5 this gives x = 4, y = 0.5 and z about 5.657, so x times 2 to the power y is
        // the full result.
        r = {std::exp2(whole), w - whole, Partial(std::exp2(w)), 1.0f};
        break;
      }
      case D3DSIO_LOGP: {
        float v = std::fabs(s[0][3]);
        if (v == 0.0f || !std::isfinite(v)) {
          r = {-FLT_MAX, 1.0f, -FLT_MAX, 1.0f};
        } else {
          // The exponent and the mantissa (1 .. 2) as the float's bits hold them.
          uint32_t bits = std::bit_cast<uint32_t>(v);
          // 10 is 1.25 times 2 to the power 3: the stored exponent 130 less 127 gives 3, and
          // putting the exponent bits of 1.0 over the mantissa gives 1.25.
          float exponent = static_cast<float>(static_cast<int>((bits >> 23) & 0xFF) - 127);
          float mantissa = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
          r = {exponent, mantissa, Partial(std::log2(v)), 1.0f};
        }
        break;
      }
      case D3DSIO_LIT: {
        constexpr float kMaxPower = 127.9961f;
        float power = std::fmax(-kMaxPower, std::fmin(s[0][3], kMaxPower));
        // Source (0.5, 0.8, any, 2) gives (1, 0.5, 0.64, 1). The specular term in z stays 0 unless
        // both x and y are positive, so a surface turned from the light gets no highlight and pow
        // never sees a negative base.
        r = {1.0f, 0.0f, 0.0f, 1.0f};
        if (s[0][0] > 0.0f) {
          r[1] = s[0][0];
          if (s[0][1] > 0.0f) r[2] = std::pow(s[0][1], power);
        }
        break;
      }
      case D3DSIO_DST:
        // Made for distance attenuation: with d = 2, sources (any, 4, 4, any) and (any, 0.5, any,
        // 0.5) give (1, 2, 4, 0.5), that is 1, d, d squared and 1/d.
        r = {1.0f, s[0][1] * s[1][1], s[0][2], s[1][3]};
        break;
      case D3DSIO_FRC:
        // Floor rounds down, so the result is not negative for finite input: -1.25 gives 0.75.
        for (int c = 0; c < 4; ++c) r[c] = s[0][c] - std::floor(s[0][c]);
        break;
      default: {  // the matrix instructions: one dot product per row
        UINT rows = MatrixRows(in.opcode);
        bool four = MatrixRowsHaveFour(in.opcode);
        for (UINT row = 0; row < rows; ++row) {
          // The second source is fetched again for each row, at the next register each time, with
          // the same swizzle, negation and relative address.
          Vec4 m = Source(in.sources[1], row);
          r[row] = four ? Dot4(s[0], m) : Dot3(s[0], m);
        }
        break;
      }
    }
    Write(in.dest, r);
  }

  void Output(PipelineVertex& out) const {
    for (int c = 0; c < 4; ++c) {
      out.pos[c] = rast_[D3DSRO_POSITION][c];
      out.attr[kAttrDiffuse + c] = Saturate(colours_[0][c]);
      out.attr[kAttrSpecular + c] = Saturate(colours_[1][c]);
    }
    out.attr[kAttrFog] = Saturate(rast_[D3DSRO_FOG][0]);
    for (UINT i = 0; i < kShaderTexCoordOutputs; ++i) {
      out.attr[kAttrTex + 2 * i] = DrawableTexCoord(tex_[i][0]);
      out.attr[kAttrTex + 2 * i + 1] = DrawableTexCoord(tex_[i][1]);
    }
  }

 private:
  // The source's register (offset registers further on, for matrix rows), swizzled and negated.
  Vec4 Source(const ShaderOperand& s, UINT offset) const {
    // Read in place of a constant whose index falls outside the constant file.
    static const Vec4 kZero{};
    const Vec4* v = &kZero;
    switch (s.type) {
      case D3DSPR_TEMP:
        v = &temps_[s.index + offset];
        break;
      case D3DSPR_INPUT:
        v = &inputs_[s.index + offset];
        break;
      default: {  // D3DSPR_CONST; the reader let through no other kind
        // Signed arithmetic, because a0.x may be negative: c5 with a0.x = -10 becomes index -5 and
        // reads zeros instead of wrapping round.
        long index = static_cast<long>(s.index + offset) + (s.relative ? address_ : 0);
        if (index >= 0 && index < static_cast<long>(kMaxVertexShaderConstants)) v = &constants_[index];
        break;
      }
    }
    Vec4 r;
    for (int c = 0; c < 4; ++c) r[c] = s.negate ? -(*v)[s.swizzle[c]] : (*v)[s.swizzle[c]];
    return r;
  }

  void Write(const ShaderOperand& d, const Vec4& r) {
    if (d.type == D3DSPR_ADDR) {
      float a = std::floor(r[0]);
      // The limits are applied as floats, since converting an infinity, a NaN or a value too large
      // for int is undefined.
      address_ = std::isfinite(a) ? static_cast<int>(std::fmax(-kMaxAddress, std::fmin(a, kMaxAddress)))
                                  : static_cast<int>(kMaxAddress);
      return;
    }
    Vec4* target = nullptr;
    switch (d.type) {
      case D3DSPR_TEMP:
        target = &temps_[d.index];
        break;
      case D3DSPR_RASTOUT:
        target = &rast_[d.index];
        break;
      case D3DSPR_ATTROUT:
        target = &colours_[d.index];
        break;
      default:  // D3DSPR_TEXCRDOUT
        target = &tex_[d.index];
        break;
    }
    // Components outside the mask keep their earlier value: mask 5 writes x and z only.
    for (int c = 0; c < 4; ++c)
      if (d.mask & (1u << c)) (*target)[c] = r[c];
  }

  const ShaderConstants& constants_;
  const ShaderInputs& inputs_;
  std::array<Vec4, kShaderTempRegisters> temps_{};
  std::array<Vec4, 3> rast_{};  // oPos, oFog, oPts
  std::array<Vec4, 2> colours_{};
  std::array<Vec4, kShaderTexCoordOutputs> tex_{};
  // Starts at 0, so a relative read before any write to a0.x uses the plain index.
  int address_ = 0;
};

}  // namespace

void RunVertexShader(const VertexShaderProgram& program, const ShaderConstants& constants,
                     const ShaderInputs& inputs, PipelineVertex& out) {
  Machine machine(constants, inputs);
  for (const ShaderInstruction& instruction : program.instructions) machine.Execute(instruction);
  machine.Output(out);
}

}  // namespace gfx::raster
