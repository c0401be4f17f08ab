/*
 * Translates a decoded Direct3D vertex shader into GLSL text, one block of statements per
 * instruction. TranslateVertexShader writes the declarations, the helpers and the initialised
 * registers, then calls Instruction for each entry, which copies the operands through Source, asks
 * Result for the expression and stores it under the write mask. Registers become plain variables,
 * and a fixed ending turns the output registers into gl_Position and the varyings that the
 * fragment shader reads.
 */
#include "gfx/gl/gl_vertex_shader.h"

#include <sstream>

namespace gfx::gl {

namespace {

using raster::ShaderInstruction;
using raster::ShaderOperand;

// Helpers with the interpreter's rules where GLSL's built-ins differ or are
// undefined (a zero divisor, NaN in min and max, the partial precision of
// expp and logp).
constexpr const char* kHelpers = R"(const float vsInfinity = uintBitsToFloat(0x7F800000u);
const float vsMostNegative = -3.40282347e38;
vec4 vsConst(int i) { return i >= 0 && i < uC.length() ? uC[i] : vec4(0.0); }
float vsRcp(float w) { return w == 0.0 ? vsInfinity : 1.0 / w; }
float vsRsq(float w) { float v = abs(w); return v == 0.0 ? vsInfinity : 1.0 / sqrt(v); }
vec4 vsMin(vec4 a, vec4 b) { return mix(b, a, lessThan(a, b)); }
vec4 vsMax(vec4 a, vec4 b) { return mix(b, a, greaterThanEqual(a, b)); }
float vsLog(float w) { float v = abs(w); return v == 0.0 ? vsMostNegative : log2(v); }
float vsPartial(float v) { return uintBitsToFloat(floatBitsToUint(v) & 0xFFFFFF00u); }
vec4 vsExpp(float w) { float f = floor(w); return vec4(exp2(f), w - f, vsPartial(exp2(w)), 1.0); }
vec4 vsLogp(float w) {
  float v = abs(w);
  if (v == 0.0 || isinf(v) || isnan(v)) return vec4(vsMostNegative, 1.0, vsMostNegative, 1.0);
  uint bits = floatBitsToUint(v);
  return vec4(float(int((bits >> 23) & 0xFFu) - 127), uintBitsToFloat((bits & 0x7FFFFFu) | 0x3F800000u),
              vsPartial(log2(v)), 1.0);
}
vec4 vsLit(vec4 s) {
  vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
  float power = clamp(s.w, -127.9961, 127.9961);
  if (s.x > 0.0) { r.y = s.x; if (s.y > 0.0) r.z = pow(s.y, power); }
  return r;
}
int vsAddress(float x) { return int(clamp(floor(x), -4096.0, 4096.0)); }
)";

const char kComponents[] = "xyzw";

// The register an operand names, offset registers further on.
std::string RegisterName(const ShaderOperand& o, UINT offset) {
  // offset steps through the rows of a matrix: row 2 of one at c4 reads uC[6]. Once the address
  // register takes part the final index is unknown here, so it goes through vsConst, which returns
  // zeros outside the array.
  UINT index = o.index + offset;
  switch (o.type) {
    case D3DSPR_TEMP:
      return "r" + std::to_string(index);
    case D3DSPR_INPUT:
      return "v" + std::to_string(index);
    case D3DSPR_CONST:
      return o.relative ? "vsConst(a0 + " + std::to_string(index) + ")" : "uC[" + std::to_string(index) + "]";
    case D3DSPR_RASTOUT:
      return index == D3DSRO_POSITION ? "oPos" : index == D3DSRO_FOG ? "oFog" : "oPts";
    case D3DSPR_ATTROUT:
      return "oD" + std::to_string(index);
    default:  // D3DSPR_TEXCRDOUT
      return "oT" + std::to_string(index);
  }
}

std::string Source(const ShaderOperand& o, UINT offset = 0) {
  std::string s = RegisterName(o, offset);
  // The swizzle binds before the minus: a negated c5 with .xxxx becomes (-uC[5].xxxx). An identity
  // swizzle is left out.
  if (o.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) {
    s += '.';
    for (uint8_t c : o.swizzle) s += kComponents[c];
  }
  return o.negate ? "(-" + s + ")" : s;
}

// The instruction's result as a vec4 of the sources s0, s1 and s2.
std::string Result(const ShaderInstruction& in) {
  switch (in.opcode) {
    case D3DSIO_MOV: return "s0";
    case D3DSIO_ADD: return "s0 + s1";
    case D3DSIO_SUB: return "s0 - s1";
    case D3DSIO_MUL: return "s0 * s1";
    case D3DSIO_MAD: return "s0 * s1 + s2";
    case D3DSIO_DP3: return "vec4(dot(s0.xyz, s1.xyz))";
    case D3DSIO_DP4: return "vec4(dot(s0, s1))";
    case D3DSIO_RCP: return "vec4(vsRcp(s0.w))";
    case D3DSIO_RSQ: return "vec4(vsRsq(s0.w))";
    case D3DSIO_MIN: return "vsMin(s0, s1)";
    case D3DSIO_MAX: return "vsMax(s0, s1)";
    case D3DSIO_SLT: return "vec4(lessThan(s0, s1))";
    case D3DSIO_SGE: return "vec4(greaterThanEqual(s0, s1))";
    case D3DSIO_EXP: return "vec4(exp2(s0.w))";
    case D3DSIO_LOG: return "vec4(vsLog(s0.w))";
    case D3DSIO_EXPP: return "vsExpp(s0.w)";
    case D3DSIO_LOGP: return "vsLogp(s0.w)";
    case D3DSIO_LIT: return "vsLit(s0)";
    case D3DSIO_DST: return "vec4(1.0, s0.y * s1.y, s0.z, s1.w)";
    case D3DSIO_FRC: return "s0 - floor(s0)";
    default: break;
  }
  // The matrix instructions: one dot product per row, the rows from the second source on.
  UINT rows = raster::MatrixRows(in.opcode);
  // s1 holds just the first row, so the rows are read again by offset. Three rows of four from c4
  // give vec4(dot(s0, uC[4]), dot(s0, uC[5]), dot(s0, uC[6]), 0.0).
  bool four = raster::MatrixRowsHaveFour(in.opcode);
  std::string r = "vec4(";
  for (UINT row = 0; row < 4; ++row) {
    if (row) r += ", ";
    if (row >= rows) {
      r += "0.0";
    } else if (four) {
      r += "dot(s0, " + Source(in.sources[1], row) + ")";
    } else {
      r += "dot(s0.xyz, (" + Source(in.sources[1], row) + ").xyz)";
    }
  }
  return r + ")";
}

// Sources are copied to s variables and the result to t before anything is stored, so an
// instruction may write a register that it also reads. The braces keep these names local to one
// instruction.
void Instruction(std::ostringstream& s, const ShaderInstruction& in) {
  if (in.opcode == D3DSIO_NOP) return;
  s << "  {\n";
  for (UINT i = 0; i < in.sourceCount; ++i) s << "    vec4 s" << i << " = " << Source(in.sources[i]) << ";\n";
  s << "    vec4 t = " << Result(in) << ";\n";
  // The address register is a signed integer: vsAddress floors t.x and limits it to -4096..4096,
  // and vsConst checks both ends.
  if (in.dest.type == D3DSPR_ADDR) {
    s << "    a0 = vsAddress(t.x);\n";
  } else {
    std::string mask;
    // Bit 0 is x: a mask of 5 gives .xz = t.xz, and the other components keep their values.
    for (int c = 0; c < 4; ++c)
      if (in.dest.mask & (1u << c)) mask += kComponents[c];
    s << "    " << RegisterName(in.dest, 0) << "." << mask << " = t." << mask << ";\n";
  }
  s << "  }\n";
}

}  // namespace

std::string TranslateVertexShader(const raster::VertexShaderProgram& program, bool flat) {
  std::ostringstream s;
  s << "#version 330 core\n";
  // Each input register sits at the attribute location of its own number.
  for (UINT i = 0; i < raster::kShaderInputRegisters; ++i)
    s << "layout(location = " << i << ") in vec4 v" << i << ";\n";
  s << "uniform vec4 uC[" << kMaxVertexShaderConstants << "];\n"
    << "uniform vec4 uTarget;  // width, height of the viewport\n";
  const char* interpolation = flat ? "flat " : "";
  s << interpolation << "out vec4 vDiffuse;\n" << interpolation << "out vec4 vSpecular;\nout float vFog;\n";
  for (UINT i = 0; i < raster::kMaxTexCoordSets; ++i) s << "out vec2 vTex" << i << ";\n";
  s << kHelpers;
  s << "void main() {\n";
  // GLSL locals start undefined, so the registers get set values: a temporary that was not written
  // reads as zero, and the outputs below default to white diffuse, black specular and a fog factor
  // of 1, which means no fog.
  for (UINT i = 0; i < raster::kShaderTempRegisters; ++i) s << "  vec4 r" << i << " = vec4(0.0);\n";
  s << "  int a0 = 0;\n"
       "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0, 0.0, 0.0, 0.0), oPts = vec4(0.0);\n"
       "  vec4 oD0 = vec4(1.0), oD1 = vec4(0.0);\n";
  for (UINT i = 0; i < raster::kShaderTexCoordOutputs; ++i) s << "  vec4 oT" << i << " = vec4(0.0);\n";
  // Outputs are gathered in variables because instructions may write them component by component;
  // gl_Position and the varyings are set once, after the last instruction.
  for (const ShaderInstruction& in : program.instructions) Instruction(s, in);
  // Direct3D's viewport mapping (y down) and pixel centres, depth 0..w to -w..w.
  s << "  gl_Position = vec4(oPos.x + oPos.w / uTarget.x, -oPos.y + oPos.w / uTarget.y, 2.0 * oPos.z - oPos.w,"
       " oPos.w);\n"
       "  vDiffuse = clamp(oD0, 0.0, 1.0);\n  vSpecular = clamp(oD1, 0.0, 1.0);\n"
       "  vFog = clamp(oFog.x, 0.0, 1.0);\n";
  // Needs kShaderTexCoordOutputs to be no more than kMaxTexCoordSets, the number of vTex varyings
  // declared above.
  for (UINT i = 0; i < raster::kShaderTexCoordOutputs; ++i)
    s << "  vTex" << i << " = clamp(oT" << i << ".xy, -65536.0, 65536.0);\n";
  s << "}\n";
  return s.str();
}

}  // namespace gfx::gl
