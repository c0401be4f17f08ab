/*
 * Runs one draw in two stages, so that a bad vertex stops it before any pixel is written. Draw
 * first turns every position of the call into a processed vertex, through the shader program or
 * the fixed-function pipeline. It then builds the pixel pipeline, derives the raster setup from
 * it, and passes primitives to a PrimitiveDrawer. That class clips in clip space, converts to
 * screen space, culls, and calls the rasteriser, which gets the pixel pipeline to shade with.
 */
#include "gfx/core/raster/draw.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gfx/core/raster/clipper.h"
#include "gfx/core/raster/pixel_pipeline.h"
#include "gfx/core/raster/rasteriser.h"
#include "gfx/core/raster/vertex_pipeline.h"
#include "gfx/core/raster/vertex_shader_interpreter.h"
#include "gfx/core/ref_device.h"

namespace gfx::raster {

namespace {

// Keeps references to the vertex pipeline, pixel pipeline and setup, so all three must outlive it
// and the setup must be filled in before primitives are drawn.
class PrimitiveDrawer {
 public:
  PrimitiveDrawer(const DeviceState& state, const VertexPipeline& vertices, PixelPipeline& pixels,
                  const RasterSetup& setup)
      : vertices_(vertices), pixels_(pixels), setup_(setup) {
    const auto& rs = state.renderStates;
    cull_ = rs[D3DRS_CULLMODE];
    fill_ = rs[D3DRS_FILLMODE];
    flat_ = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    lastPixel_ = rs[D3DRS_LASTPIXEL] != 0;
  }

  // The vertices come by value because flat shading overwrites the colours of b and c, while the
  // caller may use the same vertices in the next triangle of a strip.
  void Triangle(PipelineVertex a, PipelineVertex b, PipelineVertex c) {
    // Flat shading takes both colours of the triangle's first vertex.
    if (flat_)
      for (int k = kAttrDiffuse; k < kAttrFog; ++k) b.attr[k] = c.attr[k] = a.attr[k];
    polygon_.assign({a, b, c});
    // The combined code is zero only when all three vertices are inside every plane, so most work
    // is avoided for those. Pretransformed vertices are already in screen space, where the clip
    // planes mean nothing.
    if (!vertices_.Pretransformed() && (OutCode(a) | OutCode(b) | OutCode(c)) != 0)
      ClipPolygon(polygon_, setup_.attributeCount);
    if (polygon_.empty()) return;
    screen_.clear();
    for (const PipelineVertex& v : polygon_) screen_.push_back(vertices_.ToScreen(v, setup_.attributeCount));
    // The clipped polygon keeps the winding of the triangle.
    float area = 0;
    // Clipping can leave coinciding points, so the first fan triangle may have no area. The first
    // nonzero area found decides the winding of the whole polygon.
    for (size_t i = 1; i + 1 < screen_.size() && area == 0; ++i)
      area = SignedArea(screen_[0], screen_[i], screen_[i + 1]);
    // A polygon without area is dropped in every fill mode, points and wireframe included.
    if (area == 0 || (cull_ == D3DCULL_CCW && area < 0) || (cull_ == D3DCULL_CW && area > 0)) return;
    if (fill_ == D3DFILL_POINT) {
      for (const ScreenVertex& v : screen_) RasterisePoint(v, setup_, pixels_);
    } else if (fill_ == D3DFILL_WIREFRAME) {
      // Each edge leaves out its end pixel because the next edge starts there; the modulo closes
      // the outline.
      for (size_t i = 0; i < screen_.size(); ++i)
        RasteriseLine(screen_[i], screen_[(i + 1) % screen_.size()], false, setup_, pixels_);
    } else {
      // Fans out from vertex 0: five vertices give (0,1,2), (0,2,3) and (0,3,4).
      for (size_t i = 1; i + 1 < screen_.size(); ++i) {
        if (area > 0) {
          RasteriseTriangle(screen_[0], screen_[i], screen_[i + 1], setup_, pixels_);
        } else {
          // Swapping two corners turns the negative area positive, so the rasteriser gets one
          // winding for both facings.
          RasteriseTriangle(screen_[0], screen_[i + 1], screen_[i], setup_, pixels_);
        }
      }
    }
  }

  void Line(PipelineVertex a, PipelineVertex b, bool last) {
    if (flat_)
      for (int k = kAttrDiffuse; k < kAttrFog; ++k) b.attr[k] = a.attr[k];
    // ClipSegment moves a and b in place, which is why they are copies; false means nothing of the
    // line remains.
    if (!vertices_.Pretransformed() && (OutCode(a) | OutCode(b)) != 0 && !ClipSegment(a, b, setup_.attributeCount))
      return;
    RasteriseLine(vertices_.ToScreen(a, setup_.attributeCount), vertices_.ToScreen(b, setup_.attributeCount),
                  last && lastPixel_, setup_, pixels_);
  }

  void Point(const PipelineVertex& p) {
    // A point is kept or dropped whole. The guard band lets a centre slightly outside the viewport
    // through.
    if (!vertices_.Pretransformed() && OutCode(p) != 0) return;
    RasterisePoint(vertices_.ToScreen(p, setup_.attributeCount), setup_, pixels_);
  }

 private:
  const VertexPipeline& vertices_;
  PixelPipeline& pixels_;
  const RasterSetup& setup_;
  DWORD cull_, fill_;
  bool flat_, lastPixel_;
  std::vector<PipelineVertex> polygon_;
  std::vector<ScreenVertex> screen_;
};

}  // namespace

void Draw(const DeviceState& state, const VertexLayout& layout, const StreamViews& streams, RefSurface& target,
          RefSurface* depth, const DrawCall& call) {
  if (!layout.valid || !IsConvertibleColorFormat(target.Format())) return;
  const UINT count = VertexCountFor(call.type, call.primitiveCount);

  // Each vertex the draw names is read and processed once.
  VertexPipeline vertexPipeline(state, layout);
  std::vector<PipelineVertex> processed(count);
  // Maps a vertex number to the first position that used it. Indices 0,1,2,2,1,3 process four
  // vertices; positions 3 and 4 copy the results of positions 2 and 1.
  std::unordered_map<UINT, UINT> seen;
  VertexInput input;
  ShaderInputs registers;
  for (UINT k = 0; k < count; ++k) {
    UINT vertex = call.firstVertex + (call.indices ? call.indices[k] : k);
    auto [it, added] = seen.emplace(vertex, k);
    if (!added) {
      processed[k] = processed[it->second];
      continue;
    }
    if (call.program) {
      if (!ReadShaderInputs(layout, streams, vertex, registers)) return;
      RunVertexShader(*call.program, state.vertexConstants, registers, processed[k]);
    } else {
      if (!ReadVertex(layout, streams, vertex, input)) return;
      vertexPipeline.Process(input, processed[k]);
    }
  }

  PixelPipeline pixels(state, target, depth, layout.pretransformed);
  RasterSetup setup;
  const D3DVIEWPORT8& vp = state.viewport;
  int width = static_cast<int>(target.Width()), height = static_cast<int>(target.Height());
  // The same x and y address both surfaces, so a smaller depth buffer also limits the drawn area.
  if (depth) {
    width = std::min(width, static_cast<int>(depth->Width()));
    height = std::min(height, static_cast<int>(depth->Height()));
  }
  // Right and bottom are exclusive: X 600 with Width 100 on a 640-wide target covers 600 to 639.
  setup.clip = {static_cast<int>(vp.X), static_cast<int>(vp.Y),
                std::min(width, static_cast<int>(vp.X + vp.Width)), std::min(height, static_cast<int>(vp.Y + vp.Height))};
  setup.texCoordSets = pixels.TexCoordSetsUsed();
  setup.derivatives = pixels.NeedsDerivatives();
  // Two floats per coordinate set in use; clipping and screen conversion are told to handle no
  // attributes beyond these.
  setup.attributeCount = kAttrTex + 2 * setup.texCoordSets;

  PrimitiveDrawer drawer(state, vertexPipeline, pixels, setup);
  const auto& v = processed;
  const UINT n = call.primitiveCount;
  switch (call.type) {
    case D3DPT_POINTLIST:
      for (UINT i = 0; i < n; ++i) drawer.Point(v[i]);
      break;
    case D3DPT_LINELIST:
      for (UINT i = 0; i < n; ++i) drawer.Line(v[2 * i], v[2 * i + 1], true);
      break;
    case D3DPT_LINESTRIP:
      // Only the final segment may draw its end pixel; at each joint the next segment draws it.
      for (UINT i = 0; i < n; ++i) drawer.Line(v[i], v[i + 1], i + 1 == n);
      break;
    case D3DPT_TRIANGLELIST:
      for (UINT i = 0; i < n; ++i) drawer.Triangle(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
      break;
    case D3DPT_TRIANGLESTRIP:
      // Every second triangle of a strip is wound the other way round; its
      // first vertex stays first.
      for (UINT i = 0; i < n; ++i) {
        if (i % 2 == 0) {
          drawer.Triangle(v[i], v[i + 1], v[i + 2]);
        } else {
          drawer.Triangle(v[i], v[i + 2], v[i + 1]);
        }
      }
      break;
    case D3DPT_TRIANGLEFAN:
      // Starting at v[i + 1] makes that vertex supply the flat colour. Moving the shared v[0] to
      // the end is a rotation, so the winding stays the same.
      for (UINT i = 0; i < n; ++i) drawer.Triangle(v[i + 1], v[i + 2], v[0]);
      break;
    default:
      break;
  }
}

}  // namespace gfx::raster
