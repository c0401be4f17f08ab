// Names of the DirectDraw 7 / Direct3D 7 interfaces that the resource
// wrappers convert to; their definitions come with the software path.
#pragma once

namespace gfx {

class IDirectDrawSurface7;
class IDirect3DVertexBuffer7;

}  // namespace gfx
