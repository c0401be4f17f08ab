// The device interface of the Direct3D 8 shaped layer: scene, surfaces,
// resource creation, drawing, render and texture-stage state, lights,
// material, transforms, viewport, clip status, state blocks and shaders.
#pragma once
#include "gfx/d3d8/d3d8_caps.h"
#include "gfx/d3d8/d3d8_resources.h"

namespace gfx {

using platform::HWND;
using platform::POINT;
using platform::RGNDATA;

// A pure interface with no state of its own: an implementation must override every method before
// it can be instantiated. Most methods report success through HRESULT and hand results back
// through pointers, so a caller should check the result before it reads the output.
class IDirect3DDevice8 : public IRefCounted {
 public:
  // Device and presentation.
  virtual HRESULT TestCooperativeLevel() = 0;
  // The amount is the return value itself, so there is no HRESULT through which a failure could be
  // told.
  virtual UINT GetAvailableTextureMem() = 0;
  // Fills the same record as IDirect3D8::GetDeviceCaps, without adapter and type arguments because
  // a device already belongs to one of each.
  virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
  // Takes the same record as CreateDevice. The pointer is not const, so a caller must expect its
  // fields to be changed by the call.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window,
                          const RGNDATA* dirty) = 0;
  // By the Direct3D convention an interface handed out through a double pointer carries a
  // reference, which the caller releases when done; the other getters that return interfaces
  // follow the same pattern.
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) = 0;
  // The hardware cursor: its image (an A8R8G8B8 surface), its position, and
  // whether it shows; ShowCursor returns the previous visibility.
  virtual HRESULT SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface8* image) = 0;
  virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
  virtual BOOL ShowCursor(BOOL show) = 0;

  // Resource creation.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out) = 0;
  // length is in bytes, not vertices: 100 vertices of 32 bytes need 3200. The size of one vertex
  // is not given here but later, as the stride of SetStreamSource.
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer8** out) = 0;
  // length is again in bytes and format sets the size of one index: 300 indices of 16 bits need
  // 600 bytes.
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer8** out) = 0;
  // Unlike a depth-stencil surface, a render target is told at creation whether it may be locked.
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                     D3DMULTISAMPLE_TYPE multiSample, BOOL lockable,
                                     IDirect3DSurface8** out) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample,
                                            IDirect3DSurface8** out) = 0;
  // Has no usage, pool or multisample argument: the result is a plain pixel store, to be filled
  // through LockRect or moved with CopyRects.
  virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                     IDirect3DSurface8** out) = 0;

  // Surface copies (same format only) and render targets.
  virtual HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                            IDirect3DSurface8* dest, const POINT* points) = 0;
  // Colour target and depth-stencil surface are set together in one call, while two separate
  // getters read them back.
  virtual HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depthStencil) = 0;
  virtual HRESULT GetRenderTarget(IDirect3DSurface8** out) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** out) = 0;

  // Scene.
  virtual HRESULT BeginScene() = 0;
  // Closes the scene that BeginScene opened; the two calls are made in pairs around the drawing.
  virtual HRESULT EndScene() = 0;
  // flags chooses which of colour, depth and stencil are cleared, so the values for the others do
  // not matter. The rectangles are D3DRECT, given by two corners and not by a size.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z,
                        DWORD stencil) = 0;

  // Fixed-function state.
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
  // Defines the light only; switching it on is the separate job of LightEnable, so a light can
  // keep its definition while it is off.
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // Every state travels as a DWORD. A state that is a float is passed by its bit pattern, not
  // converted: 1.0f goes in as 0x3F800000.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetClipStatus(const D3DCLIPSTATUS8* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS8* status) = 0;
  // Takes the base class, so any texture kind derived from it fits; GetTexture likewise returns
  // the base, and the caller uses GetType to learn the kind.
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** out) = 0;
  // Values are raw DWORDs as in SetRenderState, with floats passed by their bits.
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;

  // State blocks.
  virtual HRESULT BeginStateBlock() = 0;
  // Ends the recording that BeginStateBlock started and gives the handle by which the other state
  // block calls name the recorded block.
  virtual HRESULT EndStateBlock(DWORD* handle) = 0;
  virtual HRESULT ApplyStateBlock(DWORD handle) = 0;
  // The reverse of ApplyStateBlock: it refreshes the values held in the block from the device's
  // current state, for the states the block already covers.
  virtual HRESULT CaptureStateBlock(DWORD handle) = 0;
  virtual HRESULT DeleteStateBlock(DWORD handle) = 0;
  // Makes a block without recording; type picks the group of states it covers.
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) = 0;

  // Drawing.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  // primitiveCount counts primitives, not indices: two triangles read 6 indices as a list but 4 as
  // a strip. minIndex and vertexCount describe the span of vertices that those indices refer to.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                       UINT startIndex, UINT primitiveCount) = 0;
  // Reads vertices straight from the caller's memory, so the stride has to come with the call
  // instead of from SetStreamSource.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                  UINT stride) = 0;
  // Both arrays are caller memory; indexFormat is needed because there is no index buffer whose
  // description would tell the index size.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                         UINT primitiveCount, const void* indices,
                                         D3DFORMAT indexFormat, const void* vertices,
                                         UINT stride) = 0;
  // The stride belongs to the binding and not to the buffer, so one buffer can be bound with
  // different vertex sizes.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) = 0;
  virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** out, UINT* stride) = 0;
  // baseVertexIndex is added to each index when drawing: with a base of 100, index 5 reads vertex
  // 105. This lets several meshes share one vertex buffer without rewriting their indices.
  virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) = 0;
  virtual HRESULT GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertexIndex) = 0;

  // Shaders: a vertex shader handle is an FVF code or a handle from CreateVertexShader.
  virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function,
                                     DWORD* handle, DWORD usage) = 0;
  virtual HRESULT SetVertexShader(DWORD handle) = 0;
  virtual HRESULT GetVertexShader(DWORD* handle) = 0;
  virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
  // reg and count are in registers of four floats: reg 4 with count 4 covers registers 4 to 7 and
  // reads 16 floats from data.
  virtual HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
  virtual HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) = 0;
  // size is a pointer because it works both ways: the room in data goes in and the size in bytes
  // comes out.
  virtual HRESULT GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) = 0;
  virtual HRESULT GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) = 0;
  // Takes no declaration, as a pixel shader reads interpolated values and not vertex streams.
  virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
  virtual HRESULT SetPixelShader(DWORD handle) = 0;
  virtual HRESULT GetPixelShader(DWORD* handle) = 0;
  virtual HRESULT DeletePixelShader(DWORD handle) = 0;
  // Uses the same register units as the vertex shader constants, but a separate and much smaller
  // set.
  virtual HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
  virtual HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) = 0;
  virtual HRESULT GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) = 0;
};

}  // namespace gfx
