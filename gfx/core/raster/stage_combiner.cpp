/*
 * Evaluates the texture stage cascade for one fragment. The constructor reads each enabled stage
 * into a StageSetup, rewriting arguments where no texture is bound, so that Combine need not
 * consult the device state. Combine carries two registers, current and temp, from stage to stage:
 * each stage fetches its arguments, applies its colour and alpha operations, saturates, and writes
 * one of the two. Only current is returned.
 */
#include "gfx/core/raster/stage_combiner.h"


namespace gfx::raster {

namespace {

// Holds references, not copies: current and temp refer to Combine's own variables, so a stage must
// finish reading its arguments before it writes its result.
struct Sources {
  const Colour& diffuse;
  const Colour& specular;
  const Colour& factor;
  const Colour& texture;
  const Colour& current;
  const Colour& temp;
};

Colour Argument(DWORD arg, const Sources& s) {
  Colour c;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = s.diffuse; break;
    case D3DTA_CURRENT: c = s.current; break;
    case D3DTA_TEXTURE: c = s.texture; break;
    case D3DTA_TFACTOR: c = s.factor; break;
    case D3DTA_SPECULAR: c = s.specular; break;
    case D3DTA_TEMP: c = s.temp; break;
    default: c = {}; break;
  }
  // Replication comes before the complement, so with both flags an alpha of 0.25 gives 0.75 in
  // every channel.
  if (arg & D3DTA_ALPHAREPLICATE) c = {c.a, c.a, c.a, c.a};
  if (arg & D3DTA_COMPLEMENT) c = {1.0f - c.r, 1.0f - c.g, 1.0f - c.b, 1.0f - c.a};
  return c;
}

// One channel of an operation. x0, x1, x2 are the channel of arguments 0 to
// 2, alpha1 argument 1's alpha; the blend alphas come from their sources.
float Operate(DWORD op, float x0, float x1, float x2, float alpha1, const Sources& s) {
  // Results may leave 0..1 here, for example 0.5 and 0.8 under MODULATE4X give 1.6. Combine
  // saturates once the whole colour is ready.
  switch (op) {
    case D3DTOP_SELECTARG1: return x1;
    case D3DTOP_SELECTARG2: return x2;
    case D3DTOP_MODULATE: return x1 * x2;
    case D3DTOP_MODULATE2X: return x1 * x2 * 2.0f;
    case D3DTOP_MODULATE4X: return x1 * x2 * 4.0f;
    case D3DTOP_ADD: return x1 + x2;
    case D3DTOP_ADDSIGNED: return x1 + x2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (x1 + x2 - 0.5f) * 2.0f;
    case D3DTOP_SUBTRACT: return x1 - x2;
    case D3DTOP_ADDSMOOTH: return x1 + x2 - x1 * x2;
    case D3DTOP_BLENDDIFFUSEALPHA: return x1 * s.diffuse.a + x2 * (1.0f - s.diffuse.a);
    case D3DTOP_BLENDTEXTUREALPHA: return x1 * s.texture.a + x2 * (1.0f - s.texture.a);
    case D3DTOP_BLENDFACTORALPHA: return x1 * s.factor.a + x2 * (1.0f - s.factor.a);
    // Argument 1 is taken as already multiplied by its alpha, so only argument 2 is scaled.
    case D3DTOP_BLENDTEXTUREALPHAPM: return x1 + x2 * (1.0f - s.texture.a);
    case D3DTOP_BLENDCURRENTALPHA: return x1 * s.current.a + x2 * (1.0f - s.current.a);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return x1 + alpha1 * x2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return x1 * x2 + alpha1;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1.0f - alpha1) * x2 + x1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1.0f - x1) * x2 + alpha1;
    case D3DTOP_MULTIPLYADD: return x0 + x1 * x2;
    case D3DTOP_LERP: return x0 * x1 + (1.0f - x0) * x2;
    default: return x1 * x2;  // bump mapping and premodulate are not drawn: modulate
  }
}

float Dot3(const Colour& a, const Colour& b) {
  // Channels stand for signed values with 0.5 as zero. Each factor is therefore at half scale, and
  // the 4 makes up for both: (0.5, 0.5, 1) with itself sums to 0.25 and yields 1.
  float d = (a.r - 0.5f) * (b.r - 0.5f) + (a.g - 0.5f) * (b.g - 0.5f) + (a.b - 0.5f) * (b.b - 0.5f);
  return std::clamp(4.0f * d, 0.0f, 1.0f);
}


}  // namespace

// Without a texture, an operation that only selects the texture argument
// selects the current colour instead.
DWORD UntexturedArgument(DWORD op, DWORD arg1, DWORD arg2, int which) {
  // The all-ones value stands for "selects neither", and its selector bits do not match the
  // texture argument, so other operations keep their arguments. Modifier flags survive the change:
  // a complemented texture becomes a complemented current. If both arguments are equal, both are
  // rewritten, which does no harm because the operation reads just one.
  DWORD selected = op == D3DTOP_SELECTARG1 ? arg1 : op == D3DTOP_SELECTARG2 ? arg2 : 0xFFFFFFFF;
  DWORD mine = which == 1 ? arg1 : arg2;
  if (selected == mine && (mine & D3DTA_SELECTMASK) == D3DTA_TEXTURE)
    return (mine & ~D3DTA_SELECTMASK) | D3DTA_CURRENT;
  return mine;
}

UINT StageCombiner::EnabledStages(const DeviceState& state) {
  // Counting ends at the first disabled stage, even if later ones are enabled. PixelPipeline uses
  // the same count to make samplers, so samplers and stages cover the same range.
  UINT n = 0;
  while (n < kTextureStageCount && state.stageStates[n][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++n;
  return n;
}

StageCombiner::StageCombiner(const DeviceState& state, const bool* hasTexture)
    : active_(EnabledStages(state)), factor_(ColourFromArgb(state.renderStates[D3DRS_TEXTUREFACTOR])) {
  for (UINT i = 0; i < active_; ++i) {
    stages_[i] = ReadStageSetup(state.stageStates[i], hasTexture[i]);
  }
}

StageSetup ReadStageSetup(const StageStates& st, bool textured) {
  StageSetup s;
  s.colourOp = st[D3DTSS_COLOROP];
  s.alphaOp = st[D3DTSS_ALPHAOP];
  s.colourArgs[0] = st[D3DTSS_COLORARG0];
  s.colourArgs[1] = st[D3DTSS_COLORARG1];
  s.colourArgs[2] = st[D3DTSS_COLORARG2];
  s.alphaArgs[0] = st[D3DTSS_ALPHAARG0];
  s.alphaArgs[1] = st[D3DTSS_ALPHAARG1];
  s.alphaArgs[2] = st[D3DTSS_ALPHAARG2];
  s.textured = textured;
  if (!s.textured) {
    for (DWORD* args : {s.colourArgs, s.alphaArgs}) {
      DWORD op = args == s.colourArgs ? s.colourOp : s.alphaOp;
      // Both results are worked out before either is stored, because each call needs the original
      // pair.
      DWORD arg1 = UntexturedArgument(op, args[1], args[2], 1), arg2 = UntexturedArgument(op, args[1], args[2], 2);
      args[1] = arg1;
      args[2] = arg2;
    }
  }
  s.toTemp = (st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
  return s;
}

Colour StageCombiner::Combine(const Colour& diffuse, const Colour& specular, const Colour* texels) const {
  static const Colour kWhite{1, 1, 1, 1};
  // Starting current at the diffuse colour makes a first stage that reads current see the vertex
  // colour.
  Colour current = diffuse, temp{};
  for (UINT i = 0; i < active_; ++i) {
    const StageSetup& st = stages_[i];
    // White is neutral for modulation, so an untextured stage that modulates by its texture passes
    // the other argument through.
    Sources s{diffuse, specular, factor_, st.textured ? texels[i] : kWhite, current, temp};
    Colour c0 = Argument(st.colourArgs[0], s), c1 = Argument(st.colourArgs[1], s), c2 = Argument(st.colourArgs[2], s);
    Colour out;
    DWORD op = st.colourOp;
    if (op == D3DTOP_DOTPRODUCT3) {
      float d = Dot3(c1, c2);
      out = {d, d, d, d};
    } else {
      // The alpha passed along is that of colour argument 1 after its modifiers, not that of the
      // separate alpha argument.
      out.r = Operate(op, c0.r, c1.r, c2.r, c1.a, s);
      out.g = Operate(op, c0.g, c1.g, c2.g, c1.a, s);
      out.b = Operate(op, c0.b, c1.b, c2.b, c1.a, s);
    }
    DWORD alphaOp = st.alphaOp;
    if (op == D3DTOP_DOTPRODUCT3) {
      // The dot product goes to alpha as well.
    } else if (alphaOp == D3DTOP_DISABLE) {
      // A disabled alpha operation keeps current's alpha, even when the stage's result goes to
      // temp.
      out.a = current.a;
    } else {
      float a0 = Argument(st.alphaArgs[0], s).a, a1 = Argument(st.alphaArgs[1], s).a,
            a2 = Argument(st.alphaArgs[2], s).a;
      out.a = Operate(alphaOp, a0, a1, a2, a1, s);
    }
    out = Saturate(out);
    // A stage that writes temp leaves current as it was, so its result shows only if a later stage
    // reads temp.
    if (st.toTemp) {
      temp = out;
    } else {
      current = out;
    }
  }
  return current;
}

}  // namespace gfx::raster
