// Description of a D3DX render-to-surface object.
#pragma once
#include "gfx/types/d3d8_types.h"

namespace gfx {

struct D3DXRTS_DESC {
  UINT Width;
  UINT Height;
  D3DFORMAT Format;
  BOOL DepthStencil;
  D3DFORMAT DepthStencilFormat;
};
static_assert(sizeof(D3DXRTS_DESC) == 20);

}  // namespace gfx
