/*
 * Describes where each vertex element lies in the streams and reads vertices by that description.
 * A layout comes from a vertex format code or from declaration tokens, and its valid flag is set
 * only once parsing has succeeded. ReadShaderInputs then fills numbered registers, while
 * ReadVertex fills named fields; both check every element against its stream's size before
 * touching the data. StreamsHoldVertices makes the same check for a whole range of vertices
 * without reading them.
 */
#include "gfx/core/raster/vertex_layout.h"

#include <cstring>

#include "gfx/core/raster/colour.h"

namespace gfx::raster {

namespace {

// The 0 for an unknown type doubles as an error mark: LayoutFromDeclaration rejects a declaration
// that contains one.
UINT ElementSize(DWORD type) {
  switch (type) {
    case D3DVSDT_FLOAT1:
    case D3DVSDT_D3DCOLOR:
    case D3DVSDT_UBYTE4:
    case D3DVSDT_SHORT2:
      return 4;
    case D3DVSDT_FLOAT2:
    case D3DVSDT_SHORT4:
      return 8;
    case D3DVSDT_FLOAT3:
      return 12;
    case D3DVSDT_FLOAT4:
      return 16;
    default:
      return 0;
  }
}

// Reads an element as up to four floats (colours as their packed value in v[0]'s bits).
void ReadElement(DWORD type, const uint8_t* p, float v[4], DWORD& packed) {
  // Components the type lacks are left as the caller set them, so callers fill in defaults first.
  // Copying with memcpy lets elements lie at any alignment. Bytes and shorts are converted without
  // scaling, so a byte of 255 becomes 255.0.
  switch (type) {
    case D3DVSDT_FLOAT1:
    case D3DVSDT_FLOAT2:
    case D3DVSDT_FLOAT3:
    case D3DVSDT_FLOAT4:
      std::memcpy(v, p, ElementSize(type));
      break;
    case D3DVSDT_D3DCOLOR:
      std::memcpy(&packed, p, 4);
      break;
    case D3DVSDT_UBYTE4:
      for (int i = 0; i < 4; ++i) v[i] = p[i];
      break;
    case D3DVSDT_SHORT2:
    case D3DVSDT_SHORT4:
      for (UINT i = 0; i < ElementSize(type) / 2; ++i) {
        int16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        v[i] = s;
      }
      break;
    default:
      break;
  }
}

}  // namespace

// Offsets pile up in the order of the add calls, so that order is the memory layout and must not
// change. Position, normal, diffuse and one two-float texture set land at 0, 12, 24 and 28, all in
// stream 0. Returning early leaves valid unset.
VertexLayout LayoutFromFvf(DWORD fvf) {
  VertexLayout layout;
  UINT offset = 0;
  auto add = [&](DWORD reg, DWORD type) {
    layout.elements.push_back({reg, type, 0, offset});
    offset += ElementSize(type);
  };
  DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == 0) return layout;
  if (position == D3DFVF_XYZRHW) {
    add(D3DVSDE_POSITION, D3DVSDT_FLOAT4);
    layout.pretransformed = true;
  } else {
    // The blended position codes rise in steps of 2 from the pretransformed one, so XYZB2 steps
    // over two weights, or 8 bytes.
    add(D3DVSDE_POSITION, D3DVSDT_FLOAT3);
    // XYZB1 to XYZB5: blend weights follow the position; vertex blending is
    // off, so they are stepped over.
    if (position != D3DFVF_XYZ) offset += 4 * ((position - D3DFVF_XYZRHW) / 2);
  }
  if (fvf & D3DFVF_NORMAL) add(D3DVSDE_NORMAL, D3DVSDT_FLOAT3);
  if (fvf & D3DFVF_PSIZE) add(D3DVSDE_PSIZE, D3DVSDT_FLOAT1);
  if (fvf & D3DFVF_DIFFUSE) add(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR);
  if (fvf & D3DFVF_SPECULAR) add(D3DVSDE_SPECULAR, D3DVSDT_D3DCOLOR);
  UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > kMaxTexCoordSets) return layout;
  for (UINT i = 0; i < sets; ++i) {
    // Two bits per set at bit 16: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr DWORD kTypes[4] = {D3DVSDT_FLOAT2, D3DVSDT_FLOAT3, D3DVSDT_FLOAT4, D3DVSDT_FLOAT1};
    add(D3DVSDE_TEXCOORD0 + i, kTypes[(fvf >> (16 + 2 * i)) & 3]);
  }
  layout.valid = true;
  return layout;
}

// Walks the tokens while tracking the current stream and the byte offset in it. A stream token
// restarts the offset at 0, and data or skip tokens advance it. A bad stream number or element
// type returns at once with valid unset.
VertexLayout LayoutFromDeclaration(const std::vector<DWORD>& tokens, bool needsPosition) {
  VertexLayout layout;
  UINT stream = 0, offset = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    DWORD t = tokens[i];
    if (t == D3DVSD_END()) break;
    switch (t >> D3DVSD_TOKENTYPESHIFT) {
      case D3DVSD_TOKEN_STREAM:
        if (t & 0x10000000u) break;  // tessellator stream: no data of its own
        stream = t & 0xFFFF;
        offset = 0;
        if (stream >= kMaxStreams) return layout;
        break;
      case D3DVSD_TOKEN_STREAMDATA:
        if (t & 0x10000000u) {
          offset += 4 * ((t >> 16) & 0xF);  // skipped dwords
        } else {
          DWORD type = (t >> 16) & 0xF, reg = t & 0x1F;
          if (ElementSize(type) == 0) return layout;
          layout.elements.push_back({reg, type, stream, offset});
          offset += ElementSize(type);
        }
        break;
      case D3DVSD_TOKEN_CONSTMEM:
        // Without this jump the constants' raw values would be parsed as tokens. The loop's own
        // increment steps past the token itself.
        i += 4 * ((t >> 25) & 0xF);  // the constants' values follow the token
        break;
      default:
        break;
    }
  }
  // A caller that does not need a position accepts whatever parsed; otherwise some element must
  // feed the position register.
  layout.valid = !needsPosition;
  for (const VertexElement& e : layout.elements)
    if (e.reg == D3DVSDE_POSITION) layout.valid = true;
  return layout;
}

// Collects the constants embedded in a declaration, one entry per register. On failure, out may
// still hold constants from earlier tokens, so it should be used only when the result is true.
bool DeclarationConstants(const std::vector<DWORD>& tokens, std::vector<DeclaredConstant>& out) {
  out.clear();
  for (size_t i = 0; i < tokens.size(); ++i) {
    DWORD t = tokens[i];
    if (t == D3DVSD_END()) break;
    if (t >> D3DVSD_TOKENTYPESHIFT != D3DVSD_TOKEN_CONSTMEM) continue;
    UINT reg = t & 0x7F, count = (t >> 25) & 0xF;
    // Both limits are checked before any copying: the registers must exist, and four tokens per
    // constant must remain after this one. Since i is below the size, the subtraction cannot wrap.
    if (reg + count > kMaxVertexShaderConstants || 4 * size_t{count} > tokens.size() - i - 1) return false;
    for (UINT k = 0; k < count; ++k) {
      DeclaredConstant c;
      c.reg = reg + k;
      std::memcpy(c.value.data(), &tokens[i + 1 + 4 * k], sizeof c.value);
      out.push_back(c);
    }
    i += 4 * count;
  }
  return true;
}

// Registers that no element feeds read as (0, 0, 0, 1), and so do the missing components of short
// elements. A false result can leave out partly filled.
bool ReadShaderInputs(const VertexLayout& layout, const StreamViews& streams, UINT vertex, ShaderInputs& out) {
  for (auto& r : out) r = {0, 0, 0, 1};
  for (const VertexElement& e : layout.elements) {
    const StreamView& s = streams[e.stream];
    // The product is taken in 64 bits, so a large vertex index cannot wrap round and pass the size
    // check.
    uint64_t at = uint64_t{vertex} * s.stride + e.offset;
    if (!s.data || at + ElementSize(e.type) > s.size) return false;
    // The bounds check comes first, so even an element whose register is not kept must fit its
    // stream.
    if (e.reg >= kShaderInputRegisters) continue;
    float v[4] = {0, 0, 0, 1};
    DWORD packed = 0;
    ReadElement(e.type, s.data + at, v, packed);
    if (e.type == D3DVSDT_D3DCOLOR) {
      Colour c = ColourFromArgb(packed);
      v[0] = c.r;
      v[1] = c.g;
      v[2] = c.b;
      v[3] = c.a;
    }
    std::memcpy(out[e.reg].data(), v, sizeof v);
  }
  return true;
}

// Element positions grow with the vertex index, so if the last vertex fits, all earlier ones do
// too.
bool StreamsHoldVertices(const VertexLayout& layout, const StreamViews& streams, UINT lastVertex) {
  for (const VertexElement& e : layout.elements) {
    const StreamView& s = streams[e.stream];
    if (!s.data || uint64_t{lastVertex} * s.stride + e.offset + ElementSize(e.type) > s.size) return false;
  }
  return true;
}

bool ReadVertex(const VertexLayout& layout, const StreamViews& streams, UINT vertex, VertexInput& out) {
  out = {};
  for (const VertexElement& e : layout.elements) {
    const StreamView& s = streams[e.stream];
    uint64_t at = uint64_t{vertex} * s.stride + e.offset;
    if (!s.data || at + ElementSize(e.type) > s.size) return false;
    float v[4] = {0, 0, 0, 1};
    DWORD packed = 0;
    ReadElement(e.type, s.data + at, v, packed);
    // Diffuse and specular stay packed here, unlike in ReadShaderInputs, and the flags tell the
    // caller which optional fields were present. Elements for registers without a branch, such as
    // the point size, are checked against the stream but otherwise ignored.
    if (e.reg == D3DVSDE_POSITION) {
      std::memcpy(out.position, v, sizeof v);
      if (e.type == D3DVSDT_FLOAT3) out.position[3] = 1;
    } else if (e.reg == D3DVSDE_NORMAL) {
      std::memcpy(out.normal, v, sizeof out.normal);
      out.hasNormal = true;
    } else if (e.reg == D3DVSDE_DIFFUSE) {
      out.diffuse = packed;
      out.hasDiffuse = true;
    } else if (e.reg == D3DVSDE_SPECULAR) {
      out.specular = packed;
      out.hasSpecular = true;
    } else if (e.reg >= D3DVSDE_TEXCOORD0 && e.reg <= D3DVSDE_TEXCOORD7) {
      // Two coordinates are kept per set: a third or fourth is dropped, and a one-float set gets 0
      // as its second.
      float* t = out.tex[e.reg - D3DVSDE_TEXCOORD0];
      t[0] = v[0];
      t[1] = e.type == D3DVSDT_FLOAT1 ? 0.0f : v[1];
    }
  }
  return true;
}

}  // namespace gfx::raster
