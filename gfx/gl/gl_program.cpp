/*
 * Turns Direct3D render state into linked GLSL programs. FixedFunction::From reduces the device
 * state to the facts that change the generated text, Key packs them into words, and
 * ProgramCache::Get looks the key up or builds the program from VertexSource and FragmentSource.
 * Values such as matrices, material colours, fog distances and the alpha reference arrive as
 * uniforms instead. A state that starts to change the generated code must therefore be added to
 * both From and Key, or draws would share the wrong program. The GL calls in Program and
 * ProgramCache need the owning context current.
 */
#include "gfx/gl/gl_program.h"

#include "gfx/core/raster/stage_combiner.h"
#include "gfx/gl/gl_vertex_shader.h"

#include <algorithm>
#include <sstream>

namespace gfx::gl {

using raster::UntexturedArgument;

// The material sources, fog mode and alpha function stay at their defaults while their feature is
// off, so changing them then does not lead to a new program. program is kept as a plain pointer
// and must outlive the use of the returned value.
FixedFunction FixedFunction::From(const DeviceState& state, const raster::VertexLayout& layout, const bool* hasTexture,
                                  const raster::VertexShaderProgram* program) {
  const auto& rs = state.renderStates;
  FixedFunction f;
  f.program = program;
  f.pretransformed = layout.pretransformed;
  for (const auto& e : layout.elements) {
    if (e.reg == D3DVSDE_NORMAL) f.hasNormal = true;
    if (e.reg == D3DVSDE_DIFFUSE) f.hasDiffuse = true;
    if (e.reg == D3DVSDE_SPECULAR) f.hasSpecular = true;
  }
  f.lighting = !f.pretransformed && !program && rs[D3DRS_LIGHTING] != 0;
  if (f.lighting) {
    bool colourVertex = rs[D3DRS_COLORVERTEX] != 0;
    auto source = [&](D3DRENDERSTATETYPE s) {
      DWORD v = colourVertex ? rs[s] : D3DMCS_MATERIAL;
      // A source the vertex lacks falls back to the material.
      if ((v == D3DMCS_COLOR1 && !f.hasDiffuse) || (v == D3DMCS_COLOR2 && !f.hasSpecular)) v = D3DMCS_MATERIAL;
      return v;
    };
    f.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
    f.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
    f.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
    f.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    f.specularLighting = rs[D3DRS_SPECULARENABLE] != 0;
    f.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    // Enabled lights past kMaxActiveLights are ignored. The position in this list is the index
    // into the uLight arrays, so the uniforms must be filled in the same order and under the same
    // limit.
    for (const auto& [index, slot] : state.lights)
      if (slot.enabled && f.lightTypes.size() < kMaxActiveLights) f.lightTypes.push_back(slot.light.Type);
  }
  f.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  // The first disabled stage ends the cascade: with stages 0 and 1 on, 2 disabled and 3 on, only
  // two are kept.
  for (UINT i = 0; i < kTextureStageCount && state.stageStates[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
    const auto& st = state.stageStates[i];
    Stage s;
    static_cast<raster::StageSetup&>(s) = raster::ReadStageSetup(st, hasTexture[i]);
    // The low 16 bits pick the coordinate set, and the bound keeps it within the vTex varyings
    // that the shaders declare. An untextured stage takes 0, so its index cannot split the key.
    s.texCoordIndex = s.textured ? std::min<UINT>(st[D3DTSS_TEXCOORDINDEX] & 0xFFFF, raster::kMaxTexCoordSets - 1) : 0;
    f.stages.push_back(s);
  }
  f.specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
  f.fog = rs[D3DRS_FOGENABLE] != 0;
  // Table fog wins over vertex fog. With fog on and neither mode in force, fogMode is 0 and the
  // factor comes from vFog: the specular alpha, or the program's oFog.
  f.tableFog = f.fog && rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
  // A program's fog factor is its own (oFog), whatever the vertex fog mode.
  f.vertexFog = f.fog && !f.tableFog && !program && rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !f.pretransformed;
  f.fogMode = f.tableFog ? rs[D3DRS_FOGTABLEMODE] : f.vertexFog ? rs[D3DRS_FOGVERTEXMODE] : 0;
  f.rangeFog = f.vertexFog && rs[D3DRS_RANGEFOGENABLE] != 0;
  // A nonzero m[2][3] makes clip w depend on eye z, as in a perspective projection; FragmentSource
  // then measures table fog by w instead of the depth value.
  f.fogFromW = f.tableFog && !f.pretransformed && state.transforms[TransformSlot(D3DTS_PROJECTION)].m[2][3] != 0.0f;
  f.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  f.alphaFunc = f.alphaTest ? rs[D3DRS_ALPHAFUNC] : 0;
  f.depthBias = rs[D3DRS_ZBIAS] != 0;
  return f;
}

// Counts come before the lists of lights, stages and tokens, so lists of different lengths cannot
// run together into equal keys. A new flag needs a bit of its own: lighting (bit 4) and fog (bit
// 9) alone give 16 + 512 = 528.
ProgramKey FixedFunction::Key() const {
  ProgramKey k;
  auto& w = k.words;
  w.push_back(pretransformed | hasNormal << 1 | hasDiffuse << 2 | hasSpecular << 3 | lighting << 4 |
              specularLighting << 5 | localViewer << 6 | flat << 7 | specularAdd << 8 | fog << 9 | tableFog << 10 |
              fogFromW << 11 | rangeFog << 12 | vertexFog << 13 | alphaTest << 14 | depthBias << 15);
  w.push_back(diffuseSource | ambientSource << 4 | specularSource << 8 | emissiveSource << 12 | fogMode << 16 |
              alphaFunc << 20);
  w.push_back(static_cast<uint32_t>(lightTypes.size()));
  for (DWORD t : lightTypes) w.push_back(t);
  w.push_back(static_cast<uint32_t>(stages.size()));
  for (const Stage& s : stages) {
    w.push_back(s.colourOp | s.alphaOp << 8 | s.textured << 16 | s.toTemp << 17 | s.texCoordIndex << 20);
    for (int i = 0; i < 3; ++i) w.push_back(s.colourArgs[i] | s.alphaArgs[i] << 16);
  }
  // The tokens, not the pointer, identify a created shader, so equal shaders share a program and a
  // reused address cannot match a stale one.
  if (program) {
    w.push_back(static_cast<uint32_t>(program->tokens.size()));
    w.insert(w.end(), program->tokens.begin(), program->tokens.end());
  }
  return k;
}

namespace {

const char* kMaterialNames[4] = {"uMaterialDiffuse", "uMaterialAmbient", "uMaterialSpecular", "uMaterialEmissive"};

std::string MaterialColour(DWORD source, int which) {
  if (source == D3DMCS_COLOR1) return "diffuseIn";
  if (source == D3DMCS_COLOR2) return "specularIn";
  return kMaterialNames[which];
}

// Returns an expression that the callers clamp to 0..1. Linear fog from 10 to 50 at depth 20 gives
// (50 - 20) / (50 - 10) = 0.75. Equal start and end would divide by zero, so the factor then steps
// from 1 to 0 at that depth.
std::string FogFactorCode(DWORD mode, const std::string& depth) {
  switch (mode) {
    case D3DFOG_LINEAR:
      return "(uFog.y == uFog.x ? (" + depth + " < uFog.y ? 1.0 : 0.0) : (uFog.y - " + depth + ") / (uFog.y - uFog.x))";
    case D3DFOG_EXP:
      return "exp(-(uFog.z * " + depth + "))";
    case D3DFOG_EXP2:
      return "exp(-(uFog.z * " + depth + ") * (uFog.z * " + depth + "))";
    default:
      return "1.0";
  }
}

}  // namespace

std::string VertexSource(const FixedFunction& f) {
  if (f.program) return TranslateVertexShader(*f.program, f.flat);
  std::ostringstream s;
  s << "#version 330 core\n";
  // Locations equal the D3DVSDE register numbers (normal 3, diffuse 5, texture coordinates from
  // 7), the same numbering TranslateVertexShader gives its v registers.
  s << "layout(location = 0) in vec4 inPosition;\n";
  if (f.hasNormal) s << "layout(location = 3) in vec3 inNormal;\n";
  if (f.hasDiffuse) s << "layout(location = 5) in vec4 inDiffuse;\n";
  if (f.hasSpecular) s << "layout(location = 6) in vec4 inSpecular;\n";
  for (UINT i = 0; i < raster::kMaxTexCoordSets; ++i) s << "layout(location = " << 7 + i << ") in vec2 inTex" << i << ";\n";
  s << "uniform mat4 uWorld, uView, uProjection, uNormalMatrix;\n"
       "uniform vec4 uTarget;  // width, height of the viewport (or of the target, pretransformed)\n"
       "uniform vec4 uFog;     // start, end, density\n"
       "uniform float uDepthBias;\n";
  if (f.lighting) {
    s << "uniform vec4 uMaterialDiffuse, uMaterialAmbient, uMaterialSpecular, uMaterialEmissive;\n"
         "uniform float uPower;\nuniform vec3 uAmbient, uViewer, uViewDirection;\n";
    if (!f.lightTypes.empty()) {
      size_t n = f.lightTypes.size();
      s << "uniform vec3 uLightDiffuse[" << n << "], uLightSpecular[" << n << "], uLightAmbient[" << n
        << "], uLightPosition[" << n << "], uLightToward[" << n << "], uLightAxis[" << n << "];\n"
        << "uniform vec4 uLightRange[" << n << "];  // range, attenuation 0, 1, 2\n"
        << "uniform vec3 uLightSpot[" << n << "];   // cos(theta / 2), cos(phi / 2), falloff\n";
    }
  }
  // FragmentSource declares these varyings with the same names, types and flat qualifier; a
  // mismatch fails the link.
  const char* interpolation = f.flat ? "flat " : "";
  s << interpolation << "out vec4 vDiffuse;\n" << interpolation << "out vec4 vSpecular;\nout float vFog;\n";
  for (UINT i = 0; i < raster::kMaxTexCoordSets; ++i) s << "out vec2 vTex" << i << ";\n";
  // A zero vector stays zero instead of becoming NaN, so a lit vertex without a normal gets no
  // diffuse or specular light, just ambient and emissive.
  s << "vec3 safeNormalize(vec3 v) { float l = length(v); return l == 0.0 ? vec3(0.0) : v / l; }\n";
  s << "void main() {\n";
  s << "  vec4 diffuseIn = " << (f.hasDiffuse ? "inDiffuse" : "vec4(1.0)") << ";\n";
  s << "  vec4 specularIn = " << (f.hasSpecular ? "inSpecular" : "vec4(0.0)") << ";\n";
  for (UINT i = 0; i < raster::kMaxTexCoordSets; ++i) s << "  vTex" << i << " = inTex" << i << ";\n";
  // Multiplying by w cancels in GL's perspective divide and leaves w to steer interpolation alone.
  // On a 640-wide target x = 0 becomes 0.5 * 2 / 640 - 1, the centre of the first column.
  if (f.pretransformed) {
    // Screen pixels (centres on whole numbers) to the GL target, whose row 0
    // is the top row; depth 0..1 to -1..1; w from 1 / w for perspective.
    s << "  float w = inPosition.w == 0.0 ? 1.0 : 1.0 / inPosition.w;\n"
         "  vec2 ndc = (inPosition.xy + 0.5) * 2.0 / uTarget.xy - 1.0;\n"
         "  gl_Position = vec4(ndc * w, (inPosition.z * 2.0 - 1.0) * w, w);\n"
         "  vDiffuse = diffuseIn;\n  vSpecular = specularIn;\n  vFog = specularIn.a;\n";
  } else {
    // A pixel spans 2 / width after the divide, so adding c.w / width moves the image by half a
    // pixel. Negating y puts the top of the picture at row 0.
    s << "  vec4 worldPos = uWorld * vec4(inPosition.xyz, 1.0);\n"
         "  vec4 eyePos = uView * worldPos;\n"
         "  vec4 c = uProjection * eyePos;\n"
         // Direct3D's viewport mapping (y down) and pixel centres, depth 0..w to -w..w.
         "  gl_Position = vec4(c.x + c.w / uTarget.x, -c.y + c.w / uTarget.y, 2.0 * c.z - c.w, c.w);\n";
    if (f.lighting) {
      s << "  vec3 P = worldPos.xyz;\n";
      s << "  vec3 N = safeNormalize((uNormalMatrix * vec4(" << (f.hasNormal ? "inNormal" : "vec3(0.0)")
        << ", 0.0)).xyz);\n";
      s << "  vec4 md = " << MaterialColour(f.diffuseSource, 0) << ", ma = " << MaterialColour(f.ambientSource, 1)
        << ", ms = " << MaterialColour(f.specularSource, 2) << ", me = " << MaterialColour(f.emissiveSource, 3)
        << ";\n";
      s << "  vec3 toViewer = " << (f.localViewer ? "safeNormalize(uViewer - P)" : "-uViewDirection") << ";\n";
      s << "  vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
      for (size_t i = 0; i < f.lightTypes.size(); ++i) {
        DWORD type = f.lightTypes[i];
        s << "  {\n    vec3 L = uLightToward[" << i << "];\n    float att = 1.0;\n    bool on = true;\n";
        // Vertices exactly at the range are still lit. Attenuations 1, 0 and 0.25 at distance 2
        // give den = 2 and att = 0.5; a den of zero or less leaves the light at full strength.
        if (type != D3DLIGHT_DIRECTIONAL) {
          s << "    vec3 offset = uLightPosition[" << i << "] - P;\n    float dist = length(offset);\n"
            << "    if (dist > uLightRange[" << i << "].x) on = false;\n"
            << "    L = safeNormalize(offset);\n"
            << "    float den = uLightRange[" << i << "].y + uLightRange[" << i << "].z * dist + uLightRange[" << i
            << "].w * dist * dist;\n    att = den > 0.0 ? 1.0 / den : 1.0;\n";
          // For unit vectors rho is the cosine of the angle off the light's axis. With spot =
          // (0.9, 0.7, 2) and rho = 0.8, t is 0.5 and the light is scaled by 0.25. The division is
          // reached only when spot.y < rho <= spot.x, so its divisor is positive.
          if (type == D3DLIGHT_SPOT) {
            s << "    float rho = -dot(uLightAxis[" << i << "], L);\n"
              << "    vec3 spot = uLightSpot[" << i << "];\n"
              << "    if (rho <= spot.y) on = false;\n"
              << "    else if (rho <= spot.x) { float t = (rho - spot.y) / (spot.x - spot.y);"
                 " att *= spot.z == 1.0 ? t : pow(t, spot.z); }\n";
          }
        }
        s << "    if (on) {\n      ambientSum += att * uLightAmbient[" << i << "];\n"
          << "      float nDotL = dot(N, L);\n      if (nDotL > 0.0) {\n"
          << "        diffuseSum += att * nDotL * uLightDiffuse[" << i << "];\n";
        // Emitted inside the nDotL test, so a surface turned away from the light gets no
        // highlight.
        if (f.specularLighting)
          s << "        float nDotH = dot(N, safeNormalize(L + toViewer));\n"
            << "        if (nDotH > 0.0) specularSum += att * pow(nDotH, uPower) * uLightSpecular[" << i << "];\n";
        s << "      }\n    }\n  }\n";
      }
      s << "  vDiffuse = clamp(vec4(me.rgb + ma.rgb * (uAmbient + ambientSum) + md.rgb * diffuseSum, md.a), 0.0, 1.0);\n"
           "  vSpecular = clamp(vec4(ms.rgb * specularSum, ms.a), 0.0, 1.0);\n";
    } else {
      s << "  vDiffuse = diffuseIn;\n  vSpecular = specularIn;\n";
    }
    if (f.vertexFog) {
      s << "  float fogDepth = " << (f.rangeFog ? "length(eyePos.xyz)" : "abs(eyePos.z)") << ";\n";
      s << "  vFog = clamp(" << FogFactorCode(f.fogMode, "fogDepth") << ", 0.0, 1.0);\n";
    } else {
      s << "  vFog = vSpecular.a;\n";
    }
  }
  s << "}\n";
  return s.str();
}

namespace {

std::string Argument(DWORD arg) {
  std::string c;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = "diffuse"; break;
    case D3DTA_CURRENT: c = "current"; break;
    case D3DTA_TEXTURE: c = "texel"; break;
    case D3DTA_TFACTOR: c = "uFactor"; break;
    case D3DTA_SPECULAR: c = "specular"; break;
    case D3DTA_TEMP: c = "temp"; break;
    default: c = "vec4(0.0)"; break;
  }
  // Replication comes before the complement: diffuse with both flags gives (vec4(1.0) -
  // vec4((diffuse).a)).
  if (arg & D3DTA_ALPHAREPLICATE) c = "vec4((" + c + ").a)";
  if (arg & D3DTA_COMPLEMENT) c = "(vec4(1.0) - " + c + ")";
  return c;
}

// One operation on the swizzle (".rgb" or ".a") of arguments a0, a1, a2.
std::string Operate(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                    const std::string& alpha1, const std::string& one) {
  // The arguments arrive in parentheses because they are spliced in as text. The result is not
  // wrapped, so it must be used as a whole right-hand side. one is vec3(1.0) or 1.0 to suit the
  // swizzle.
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return a1 + " * diffuse.a + " + a2 + " * (1.0 - diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return a1 + " * texel.a + " + a2 + " * (1.0 - texel.a)";
    case D3DTOP_BLENDFACTORALPHA: return a1 + " * uFactor.a + " + a2 + " * (1.0 - uFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - texel.a)";
    case D3DTOP_BLENDCURRENTALPHA: return a1 + " * current.a + " + a2 + " * (1.0 - current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + alpha1 + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + alpha1;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + alpha1 + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(" + one + " - " + a1 + ") * " + a2 + " + " + alpha1;
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return a0 + " * " + a1 + " + (" + one + " - " + a0 + ") * " + a2;
    default: return a1 + " * " + a2;  // bump mapping and premodulate are not drawn: modulate
  }
}

// Indexed by D3DCMPFUNC value. FragmentSource uses entries 2 to 7 only; never and always are
// settled without a comparison.
const char* kCompare[9] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

}  // namespace

std::string FragmentSource(const FixedFunction& f) {
  std::ostringstream s;
  s << "#version 330 core\n";
  const char* interpolation = f.flat ? "flat " : "";
  s << interpolation << "in vec4 vDiffuse;\n" << interpolation << "in vec4 vSpecular;\nin float vFog;\n";
  for (UINT i = 0; i < raster::kMaxTexCoordSets; ++i) s << "in vec2 vTex" << i << ";\n";
  for (size_t i = 0; i < f.stages.size(); ++i)
    if (f.stages[i].textured) s << "uniform sampler2D uTexture" << i << ";\n";
  s << "uniform vec4 uFactor;\nuniform vec4 uFogColour;\nuniform vec4 uFog;\nuniform float uAlphaRef;\n"
       "uniform float uDepthBias;\n"
       "out vec4 fragColour;\n"
       "void main() {\n"
       "  vec4 diffuse = vDiffuse, specular = vSpecular;\n"
       "  vec4 current = diffuse, temp = vec4(0.0), texel = vec4(1.0);\n";
  for (size_t i = 0; i < f.stages.size(); ++i) {
    const auto& st = f.stages[i];
    s << "  {\n";
    s << "    texel = " << (st.textured ? "texture(uTexture" + std::to_string(i) + ", vTex" +
                                          std::to_string(st.texCoordIndex) + ")"
                                    : std::string("vec4(1.0)"))
      << ";\n";
    std::string c0 = Argument(st.colourArgs[0]), c1 = Argument(st.colourArgs[1]), c2 = Argument(st.colourArgs[2]);
    s << "    vec4 out_;\n";
    // The dot product fills all four channels, so the stage's alpha operation is skipped. Two
    // arguments of (1, 0.5, 0.5) give 4 * 0.25 = 1.
    if (st.colourOp == D3DTOP_DOTPRODUCT3) {
      s << "    out_ = vec4(clamp(4.0 * dot((" << c1 << ").rgb - 0.5, (" << c2 << ").rgb - 0.5), 0.0, 1.0));\n";
    } else {
      s << "    out_.rgb = " << Operate(st.colourOp, "(" + c0 + ").rgb", "(" + c1 + ").rgb", "(" + c2 + ").rgb",
                                         "(" + c1 + ").a", "vec3(1.0)")
        << ";\n";
      if (st.alphaOp == D3DTOP_DISABLE) {
        s << "    out_.a = current.a;\n";
      } else {
        std::string a0 = "(" + Argument(st.alphaArgs[0]) + ").a", a1 = "(" + Argument(st.alphaArgs[1]) + ").a",
                    a2 = "(" + Argument(st.alphaArgs[2]) + ").a";
        s << "    out_.a = " << Operate(st.alphaOp, a0, a1, a2, a1, "1.0") << ";\n";
      }
    }
    // out_ holds the result until both halves are done, since the alpha half may still read the
    // old current. The clamp bounds what the next stage reads.
    s << "    " << (st.toTemp ? "temp" : "current") << " = clamp(out_, 0.0, 1.0);\n  }\n";
  }
  s << "  vec4 c = current;\n";
  if (f.specularAdd) s << "  c.rgb = min(c.rgb + specular.rgb, vec3(1.0));\n";
  if (f.fog) {
    if (f.tableFog) {
      s << "  float fogDepth = " << (f.fogFromW ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z") << ";\n";
      s << "  float k = clamp(" << FogFactorCode(f.fogMode, "fogDepth") << ", 0.0, 1.0);\n";
    } else {
      s << "  float k = clamp(vFog, 0.0, 1.0);\n";
    }
    // Fog blends the colour only, so the alpha test below sees unfogged alpha.
    s << "  c.rgb = k * c.rgb + (1.0 - k) * uFogColour.rgb;\n";
  }
  if (f.alphaTest) {
    // Values above 8 count as always. Alpha is rounded to a byte first, so 0.5 becomes floor(127.5
    // + 0.5) = 128 and uAlphaRef is on the 0..255 scale. Never, and the value 0, discard without a
    // comparison.
    DWORD func = std::min<DWORD>(f.alphaFunc, 8);
    s << "  float alphaByte = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n";
    if (func >= 2 && func <= 7)
      s << "  if (!(alphaByte " << kCompare[func] << " uAlphaRef)) discard;\n";
    else if (func != 8)
      s << "  discard;\n";
  }
  // Subtracting brings the fragment nearer. Writing depth usually costs early depth testing, so
  // this is emitted only when a bias is set.
  if (f.depthBias) s << "  gl_FragDepth = gl_FragCoord.z - uDepthBias;\n";
  s << "  fragColour = c;\n}\n";
  return s.str();
}

// Also caches -1 for a name the linker dropped, which glUniform calls ignore, so GL is asked once
// per name.
GLint Program::Uniform(const std::string& name) {
  auto it = uniforms.find(name);
  if (it != uniforms.end()) return it->second;
  GLint location = glGetUniformLocation(id, name.c_str());
  uniforms[name] = location;
  return location;
}

namespace {

GLuint Compile(GLenum type, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Needs the context current, unless Abandon has emptied the map.
ProgramCache::~ProgramCache() {
  for (auto& [key, program] : programs_)
    if (program->id) glDeleteProgram(program->id);
}

// Pointers handed out by Get dangle after this.
void ProgramCache::Abandon() { programs_.clear(); }

// The returned program belongs to the cache and stays at its address while the map grows.
Program* ProgramCache::Get(const FixedFunction& f, std::string& error) {
  ProgramKey key = f.Key();
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second.get();
  ++builds_;
  GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(f), error);
  // Skipped after a failed vertex shader, so error keeps the first log.
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, FragmentSource(f), error) : 0;
  auto program = std::make_unique<Program>();
  if (vs && fs) {
    program->id = glCreateProgram();
    glAttachShader(program->id, vs);
    glAttachShader(program->id, fs);
    // Takes effect at the next link, so it must come before glLinkProgram.
    glBindFragDataLocation(program->id, 0, "fragColour");
    glLinkProgram(program->id);
    GLint ok = 0;
    glGetProgramiv(program->id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(program->id, sizeof log, nullptr, log);
      error = log;
      glDeleteProgram(program->id);
      program->id = 0;
    }
  }
  // Shaders still attached are only flagged here and go when the program is deleted.
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  Program* p = program.get();
  programs_[key] = std::move(program);
  return p->id ? p : nullptr;
}

}  // namespace gfx::gl
