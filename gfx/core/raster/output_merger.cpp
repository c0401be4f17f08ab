/*
 * Decides whether a fragment survives and combines it with what the surfaces hold. The constructor
 * decodes the render states once, and Merge then runs for each fragment in a fixed order: alpha
 * test, depth comparison, stencil test and update, depth write, blending, masked colour write. The
 * depth result is needed before the stencil update, because the stencil operation depends on it,
 * but it rejects the fragment only afterwards.
 */
#include "gfx/core/raster/output_merger.h"

namespace gfx::raster {

namespace {

// StencilOp has no case for kStencilKeep: it takes the default, as unknown values do, and leaves
// the stencil unchanged.
enum : DWORD {
  kStencilKeep = 1,
  kStencilZero = 2,
  kStencilReplace = 3,
  kStencilIncrSat = 4,
  kStencilDecrSat = 5,
  kStencilInvert = 6,
  kStencilIncr = 7,
  kStencilDecr = 8,
};

// The factor of one blend input; src and dst are the incoming and stored colours.
Colour Factor(DWORD factor, const Colour& src, const Colour& dst) {
  switch (factor) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {1, 1, 1, 1};
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
    case D3DBLEND_SRCALPHA: return {src.a, src.a, src.a, src.a};
    case D3DBLEND_INVSRCALPHA: return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
    case D3DBLEND_DESTALPHA: return {dst.a, dst.a, dst.a, dst.a};
    case D3DBLEND_INVDESTALPHA: return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
    case D3DBLEND_SRCALPHASAT: {
      // Limits the source to the room left in the stored alpha: source alpha 0.8 over stored 0.5
      // gives 0.5. The alpha factor itself stays 1.
      float f = std::min(src.a, 1 - dst.a);
      return {f, f, f, 1};
    }
    default: return {1, 1, 1, 1};
  }
}

// Takes inputs already multiplied by their factors. Sums can exceed 1 and differences can fall
// below 0, so Merge clamps the result.
float Combine(DWORD op, float s, float d) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return s - d;
    case D3DBLENDOP_REVSUBTRACT: return d - s;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return s + d;
  }
}

// max has all stencil bits set, so it serves as both upper limit and mask. With 8 bits,
// kStencilIncr takes 255 to 0 and kStencilDecr takes 0 to 255, while the saturating forms stop at
// the ends.
uint32_t StencilOp(DWORD op, uint32_t value, uint32_t reference, uint32_t max) {
  switch (op) {
    case kStencilZero: return 0;
    case kStencilReplace: return reference & max;
    case kStencilIncrSat: return value < max ? value + 1 : max;
    case kStencilDecrSat: return value > 0 ? value - 1 : 0;
    case kStencilInvert: return ~value & max;
    case kStencilIncr: return (value + 1) & max;
    case kStencilDecr: return (value - 1) & max;
    default: return value;
  }
}

}  // namespace

OutputMerger::OutputMerger(const DeviceState& state, RefSurface& colour, RefSurface* depth)
    : colour_(colour), depth_(depth) {
  const auto& rs = state.renderStates;
  depthTest_ = depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  // Depth is written only while the depth test is enabled, even if writes are switched on.
  depthWrite_ = depthTest_ && rs[D3DRS_ZWRITEENABLE] != 0;
  alphaTest_ = rs[D3DRS_ALPHATESTENABLE] != 0;
  blend_ = rs[D3DRS_ALPHABLENDENABLE] != 0;
  // True only with a depth surface whose format has stencil bits; StencilTest relies on this and
  // does not check again.
  stencil_ = depth && rs[D3DRS_STENCILENABLE] != 0 && StencilBits(depth->Format()) != 0;
  depthFunc_ = rs[D3DRS_ZFUNC];
  // At most 16 steps count, so the largest bias is 16 / 65536, about 0.00024.
  depthBias_ = static_cast<float>(std::min<DWORD>(rs[D3DRS_ZBIAS], 16)) / 65536.0f;
  alphaFunc_ = rs[D3DRS_ALPHAFUNC];
  // Eight bits, to match the byte that ToByte makes of the fragment's alpha.
  alphaRef_ = rs[D3DRS_ALPHAREF] & 0xFF;
  srcBlend_ = rs[D3DRS_SRCBLEND];
  destBlend_ = rs[D3DRS_DESTBLEND];
  // The "both" factors set the destination factor from the source alpha.
  if (srcBlend_ == D3DBLEND_BOTHSRCALPHA) {
    srcBlend_ = D3DBLEND_SRCALPHA;
    destBlend_ = D3DBLEND_INVSRCALPHA;
  } else if (srcBlend_ == D3DBLEND_BOTHINVSRCALPHA) {
    srcBlend_ = D3DBLEND_INVSRCALPHA;
    destBlend_ = D3DBLEND_SRCALPHA;
  }
  blendOp_ = rs[D3DRS_BLENDOP];
  writeMask_ = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  stencilFunc_ = rs[D3DRS_STENCILFUNC];
  stencilRef_ = rs[D3DRS_STENCILREF];
  stencilMask_ = rs[D3DRS_STENCILMASK];
  stencilWriteMask_ = rs[D3DRS_STENCILWRITEMASK];
  stencilFail_ = rs[D3DRS_STENCILFAIL];
  stencilZFail_ = rs[D3DRS_STENCILZFAIL];
  stencilPass_ = rs[D3DRS_STENCILPASS];
  colourBytes_ = BytesPerPixel(colour.Format());
  if (depth) depthInfo_ = DepthInfo(depth->Format());
}

// Updates the stencil on failure too; the return value tells only whether the stencil comparison
// passed, not the depth test.
bool OutputMerger::StencilTest(int x, int y, bool depthPassed) {
  uint8_t* p = DepthPixel(x, y);
  D3DFORMAT format = depth_->Format();
  uint32_t max = (1u << StencilBits(format)) - 1;
  uint32_t value = ReadStencil(format, p);
  // The reference is the left operand: D3DCMP_LESS passes when the masked reference is less than
  // the masked stored value.
  bool passed = Compare(stencilFunc_, stencilRef_ & stencilMask_ & max, value & stencilMask_);
  DWORD op = !passed ? stencilFail_ : !depthPassed ? stencilZFail_ : stencilPass_;
  uint32_t next = StencilOp(op, value, stencilRef_, max);
  uint32_t writeMask = stencilWriteMask_ & max;
  // Bits outside the write mask keep their stored value: stored 0xA5, next 0x3C and mask 0x0F give
  // 0xAC.
  WriteStencil(format, p, (value & ~writeMask) | (next & writeMask));
  return passed;
}

void OutputMerger::Merge(int x, int y, float z, const Colour& c) {
  // Comes first, so a fragment rejected by alpha leaves stencil and depth untouched.
  if (alphaTest_ && !Compare(alphaFunc_, ToByte(c.a), alphaRef_)) return;
  bool depthPassed = DepthPasses(x, y, z);
  if (stencil_ && !StencilTest(x, y, depthPassed)) return;
  if (!depthPassed) return;
  if (depthWrite_) {
    // Subtracts the same bias as DepthPasses, so the value stored is the value that was compared.
    WriteDepth(depthInfo_, DepthPixel(x, y), QuantiseDepth(depthInfo_, z - depthBias_));
  }
  // An empty colour mask still lets the stencil and depth updates above take effect.
  if (writeMask_ == 0) return;
  uint8_t* p = colour_.Bits() + static_cast<size_t>(y) * colour_.Pitch() + static_cast<size_t>(x) * colourBytes_;
  Colour out = c;
  uint32_t stored = 0;
  // The target is read back only when blending or a partial mask needs its old colour.
  bool needStored = blend_ || writeMask_ != 0xF;
  if (needStored) stored = ReadColor(colour_.Format(), p);
  if (blend_) {
    Colour dst = ColourFromArgb(stored);
    // Both factors are taken from the unblended colours. With source alpha 0.25 and the usual
    // alpha factors, red 1.0 over 0.2 gives 0.25 + 0.15 = 0.4.
    Colour fs = Factor(srcBlend_, c, dst), fd = Factor(destBlend_, c, dst);
    out = Saturate({Combine(blendOp_, c.r * fs.r, dst.r * fd.r), Combine(blendOp_, c.g * fs.g, dst.g * fd.g),
                    Combine(blendOp_, c.b * fs.b, dst.b * fd.b), Combine(blendOp_, c.a * fs.a, dst.a * fd.a)});
  }
  uint32_t argb = ArgbFromColour(out);
  if (writeMask_ != 0xF) {
    uint32_t keep = 0;
    if (!(writeMask_ & D3DCOLORWRITEENABLE_RED)) keep |= 0x00FF0000;
    if (!(writeMask_ & D3DCOLORWRITEENABLE_GREEN)) keep |= 0x0000FF00;
    if (!(writeMask_ & D3DCOLORWRITEENABLE_BLUE)) keep |= 0x000000FF;
    if (!(writeMask_ & D3DCOLORWRITEENABLE_ALPHA)) keep |= 0xFF000000;
    // With only red writable, keep is 0xFF00FFFF: new 0x80402010 over stored 0xFF112233 gives
    // 0xFF402233.
    argb = (argb & ~keep) | (stored & keep);
  }
  WriteColor(colour_.Format(), p, argb);
}

}  // namespace gfx::raster
