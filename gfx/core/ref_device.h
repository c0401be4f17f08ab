// The reference device: every resource in real memory, the full pipeline
// state, state blocks, shaders kept as token arrays, a back buffer that Clear
// fills and Present keeps for read-back, a lost state that tests can bring
// about, and a log of the calls that tests can read.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/d3d8/d3d8_device.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_buffers.h"
#include "gfx/core/ref_state.h"
#include "gfx/core/ref_surface.h"
#include "gfx/core/ref_texture.h"
#include "gfx/core/render_backend.h"
#include "gfx/core/raster/vertex_layout.h"

namespace gfx {

namespace raster {
struct DrawCall;
struct StreamView;
struct VertexShaderProgram;
}  // namespace raster

// One draw call as the device received it, with copies of the vertices and
// indices it used.
struct DrawRecord {
  std::string call;  // "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", ...
  D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
  UINT primitiveCount = 0;
  DWORD vertexShader = 0;
  UINT stride = 0;
  std::vector<uint8_t> vertices;  // from the first vertex the call used
  std::vector<uint32_t> indices;  // indexed calls only
  IDirect3DBaseTexture8* texture0 = nullptr;  // identity only: what stage 0 held
};

struct StateBlockData {
  StateMask mask;
  DeviceState values;
};

struct VertexShaderData {
  std::vector<DWORD> declaration;
  std::vector<DWORD> function;
  DWORD usage = 0;
  std::shared_ptr<const raster::VertexShaderProgram> program;  // null without a function
  std::vector<raster::DeclaredConstant> constants;             // loaded when the shader is set
};

class RefDevice : public RefCountedImpl<IDirect3DDevice8> {
 public:
  // Null when the parameters cannot make a device.
  // With a backend, the backend draws, clears and presents; mirrored, the
  // software rasteriser draws into memory as well (the backend's frames are
  // then compared with it).
  static ComPtr<RefDevice> Create(const RefAdapter& adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                  const D3DPRESENT_PARAMETERS& params, std::shared_ptr<RenderBackend> backend = nullptr,
                                  bool mirrored = false);

  // Device and presentation.
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override;
  HRESULT SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface8* image) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;

  // Resources.
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** out) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** out) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** out) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             BOOL lockable, IDirect3DSurface8** out) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multiSample, IDirect3DSurface8** out) override;
  HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out) override;
  HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                    const POINT* points) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depthStencil) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** out) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** out) override;

  // Scene.
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;

  // State.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL8* material) override;
  HRESULT GetMaterial(D3DMATERIAL8* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetClipStatus(const D3DCLIPSTATUS8* status) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS8* status) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** out) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;

  // State blocks.
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* handle) override;
  HRESULT ApplyStateBlock(DWORD handle) override;
  HRESULT CaptureStateBlock(DWORD handle) override;
  HRESULT DeleteStateBlock(DWORD handle) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) override;

  // Drawing.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                               UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                 UINT stride) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** out, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertexIndex) override;

  // Shaders.
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                             DWORD usage) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT GetVertexShader(DWORD* handle) override;
  HRESULT DeleteVertexShader(DWORD handle) override;
  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) override;
  HRESULT GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
  HRESULT SetPixelShader(DWORD handle) override;
  HRESULT GetPixelShader(DWORD* handle) override;
  HRESULT DeletePixelShader(DWORD handle) override;
  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) override;

  // For tests and the display.
  // The device becomes lost; once regained it waits for a Reset.
  void SimulateDeviceLost();
  void SimulateDeviceRegained();
  const std::vector<std::string>& Calls() const { return calls_; }
  const std::vector<DrawRecord>& Draws() const { return draws_; }
  void ClearLog();
  const DeviceState& State() const { return state_; }
  RefSurface* BackBufferSurface() { return backBuffer_.Get(); }
  // What the last Present showed (a copy of the back buffer), null before one.
  RefSurface* PresentedFrame() { return presented_.Get(); }
  UINT PresentCount() const { return presentCount_; }
  RenderBackend* Backend() const { return backend_.get(); }
  const D3DPRESENT_PARAMETERS& PresentParameters() const { return params_; }
  DWORD Behaviour() const { return behaviour_; }
  HWND FocusWindow() const { return focus_; }
  struct Cursor {
    ComPtr<RefSurface> image;  // a copy of the image given
    UINT hotSpotX = 0, hotSpotY = 0;
    int x = 0, y = 0;
    BOOL shown = FALSE;
  };
  const Cursor& CursorState() const { return cursor_; }

 private:
  RefDevice(const RefAdapter& adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour);
  HRESULT MakeSwapChain(const D3DPRESENT_PARAMETERS& params);
  bool SupportsTextureFormat(D3DFORMAT format) const;
  bool SupportsDepthFormat(D3DFORMAT format) const;
  // The state that setters write: the block being recorded, or the device's own.
  DeviceState& Target() { return recording_ ? recording_->values : state_; }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  HRESULT RecordDraw(DrawRecord record);
  // Draws into the current render target. userVertices, when given, stands
  // in for stream 0 (the user-pointer draws).
  // Draws nothing when the current vertex shader's layout cannot be read or
  // its streams lack a vertex the call reaches; D3DERR_INVALIDCALL then for
  // a created shader, and when the backend cannot draw the call.
  HRESULT Rasterise(const raster::DrawCall& call, const raster::StreamView* userVertices);

  RefAdapter adapter_;
  D3DCAPS8 caps_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behaviour_;
  D3DPRESENT_PARAMETERS params_{};
  std::shared_ptr<ResourceTracker> tracker_ = std::make_shared<ResourceTracker>();
  std::shared_ptr<RenderBackend> backend_;
  bool mirrored_ = false;
  // The software path draws: no backend, or one that mirrors it.
  bool SoftwareDraws() const { return !backend_ || mirrored_; }

  // Hands the presented frame to the installed window presenter.
  void ShowInWindow(HWND window);

  enum class Cooperative { kOk, kLost, kNotReset } cooperative_ = Cooperative::kOk;
  bool inScene_ = false;
  Cursor cursor_;

  ComPtr<RefSurface> backBuffer_;
  ComPtr<RefSurface> autoDepth_;
  ComPtr<RefSurface> renderTarget_;
  ComPtr<RefSurface> depthStencil_;
  ComPtr<RefSurface> presented_;
  UINT presentCount_ = 0;

  DeviceState state_;
  D3DCLIPSTATUS8 clipStatus_{};
  std::unique_ptr<StateBlockData> recording_;
  std::map<DWORD, StateBlockData> stateBlocks_;
  DWORD nextStateBlock_ = 1;
  std::map<DWORD, VertexShaderData> vertexShaders_;
  DWORD nextVertexShader_ = 0;
  std::map<DWORD, std::vector<DWORD>> pixelShaders_;
  DWORD nextPixelShader_ = 1;

  std::vector<std::string> calls_;
  std::vector<DrawRecord> draws_;
};

// Bytes of one vertex of an FVF code; 0 for a code that has no position.
UINT FvfVertexSize(DWORD fvf);
// Vertices that a primitive count of that type takes.
UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT primitiveCount);

}  // namespace gfx
