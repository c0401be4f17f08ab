// A renderer whose slots only record that they were called, and resource
// implementations that count how many of them are alive.
#pragma once
#include <string>
#include <vector>

#include "prismor/render3d.h"

namespace prismor_test {

// Needs no device. The counter moves only in the constructor and the destructor, while Release
// just returns 0, so live tells how many objects were really deleted, not how often Release was
// called. All instances share the counter and it carries over between tests, so a test should
// compare it with a value read beforehand.
struct FakeVertexBuffer : CVertexBufferBase {
  static inline int live = 0;
  FakeVertexBuffer() { ++live; }
  ~FakeVertexBuffer() override { --live; }
  HRESULT Release() override { return 0; }
  // Succeeds without writing the output pointer: after the lock the caller's pointer holds what it
  // held before, so code under test must not fill vertices through it.
  HRESULT Lock(UINT, UINT, unsigned char**, DWORD) override { return 0; }
  HRESULT Unlock() override { return 0; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return 0; }
  operator IDirect3DVertexBuffer8*() override { return nullptr; }
  operator IDirect3DVertexBuffer8**() override { return nullptr; }
  operator IDirect3DVertexBuffer7*() override { return nullptr; }
  operator IDirect3DVertexBuffer7**() override { return nullptr; }
  operator int() override { return 1; }
};

// Has a live count of its own, so a leaked index buffer cannot be hidden by a vertex buffer that
// was deleted.
struct FakeIndexBuffer : CIndexBufferBase {
  static inline int live = 0;
  FakeIndexBuffer() { ++live; }
  ~FakeIndexBuffer() override { --live; }
  HRESULT Release() override { return 0; }
  HRESULT Lock(UINT, UINT, unsigned char**, DWORD) override { return 0; }
  HRESULT Unlock() override { return 0; }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC*) override { return 0; }
  operator IDirect3DIndexBuffer8*() override { return nullptr; }
  operator IDirect3DIndexBuffer8**() override { return nullptr; }
  operator unsigned char*() override { return nullptr; }
  operator unsigned char**() override { return nullptr; }
  operator int() override { return 1; }
};

// Not counted, unlike the buffers, and its int conversion gives 0 where theirs gives 1. The copy
// and blit slots report success without copying anything.
struct FakeSurface : CDirectDrawSurface {
  HRESULT Release() override { return 0; }
  HRESULT CopySurface(Render3D*, const RECT*) override { return 0; }
  HRESULT CopyZSurface(Render3D*, const RECT*) override { return 0; }
  HRESULT Blt(const RECT*, CachableTextureC*, const RECT*, DWORD) override { return 0; }
  HRESULT Blt(const RECT*, const CDib*, const RECT*, DWORD) override { return 0; }
  HRESULT GetDesc(CDDSurfaceDesc& d) override {
    d = m_desc;
    return 0;
  }
  operator IDirect3DSurface8*() override { return nullptr; }
  operator IDirect3DSurface8**() override { return nullptr; }
  operator IDirectDrawSurface7*() override { return nullptr; }
  operator IDirectDrawSurface7**() override { return nullptr; }
  operator int() override { return 0; }
};

// Each slot that returns a status goes through Hit, which logs the name and returns result.
// Arguments are mostly ignored; those kept are the pools, the last viewport, the last render state
// value and the last transform pointer. Output parameters stay untouched except where a slot below
// sets them.
class FakeRenderer : public Render3D {
 public:
  std::vector<std::string> calls;
  // One entry per vertex buffer, index buffer or texture creation, in call order across the three
  // kinds. The entry is added even when result is a failure code.
  std::vector<D3DPOOL> pools;

  HRESULT Set(Render3D*) override { return Hit("Set"); }
  // Shares result with the status slots, so the memory size reported is result converted to
  // unsigned: 0 by default, and 4294967295 for a result of -1 with a 32-bit UINT.
  UINT GetAvailableTextureMem() override { return Hit("GetAvailableTextureMem"); }
  HRESULT BeginSceneBase() override { return Hit("BeginSceneBase"); }
  HRESULT EndSceneBase() override { return Hit("EndSceneBase"); }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return Hit("Present"); }
  HRESULT CopyRects(CDirectDrawSurface&, CDirectDrawSurface&, const RECT*, UINT, const POINT*) override {
    return Hit("CopyRects");
  }
  HRESULT GetDepthStencilSurface(CDirectDrawSurface&) override { return Hit("GetDepthStencilSurface"); }
  HRESULT GetBackBuffer(CDirectDrawSurface&) override { return Hit("GetBackBuffer"); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return Hit("DrawPrimitive"); }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override { return Hit("DrawPrimitiveUP"); }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override {
    return Hit("DrawIndexedPrimitive");
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, unsigned short*, DWORD, DWORD) override {
    return Hit("DrawIndexedPrimitiveUP");
  }
  // Keeps the value but not the state it was meant for, and the next call overwrites it, so check
  // lastRenderState right after the call of interest.
  HRESULT SetRenderStateBase(D3DRENDERSTATETYPE, DWORD value) override {
    lastRenderState = value;
    return Hit("SetRenderStateBase");
  }
  HRESULT SetTextureStageStateBase(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override {
    return Hit("SetTextureStageStateBase");
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return Hit("GetRenderState"); }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return Hit("GetTextureStageState");
  }
  HRESULT SetTexture(CachableTextureC*, DWORD) override { return Hit("SetTexture"); }
  HRESULT SetMaterial(const CD3DMaterial*) override { return Hit("SetMaterial"); }
  // Overriding this overload would hide the other Clear overloads of Render3D from name lookup on
  // a FakeRenderer; the using line after it brings them back.
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, DWORD, float, DWORD) override { return Hit("Clear"); }
  using Render3D::Clear;
  // Copies the viewport, so the caller's structure may go out of scope afterwards. v is read
  // without a check and must not be null.
  HRESULT SetViewport(const D3DVIEWPORT8* v) override {
    lastViewport = *v;
    return Hit("SetViewport");
  }
  HRESULT GetViewport(CD3DViewport2*) override { return Hit("GetViewport"); }
  HRESULT SetLight(DWORD, const CD3DLight*) override { return Hit("SetLight"); }
  HRESULT GetLight(DWORD, CD3DLight*) override { return Hit("GetLight"); }
  HRESULT LightEnable(DWORD, int) override { return Hit("LightEnable"); }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DXMATRIX*) override { return Hit("GetTransform"); }
  // Puts the transform type in the log, so setting type 2 reads SetTransformBase(2) and a test can
  // check which matrices were sent and in what order. Only the pointer is kept: compare it for
  // identity, or read through it while the caller's matrix still exists.
  HRESULT SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* m) override {
    lastTransform = m;
    return Hit("SetTransformBase(" + std::to_string(type) + ")");
  }
  HRESULT FillSurface(DWORD) override { return Hit("FillSurface"); }
  HRESULT CreateImageSurface(UINT, UINT, D3DFORMAT, CDirectDrawSurface&) override {
    return Hit("CreateImageSurface");
  }
  HRESULT CopySurface(CDirectDrawSurface&, const RECT*) override { return Hit("CopySurface"); }
  HRESULT CopyZSurface(CDirectDrawSurface&, const RECT*) override { return Hit("CopyZSurface"); }
  HRESULT CopyRect(const CRect&, Render3D*, const CRect&) override { return Hit("CopyRect"); }
  HRESULT GetDeviceCaps(CD3DDeviceDesc&) override { return Hit("GetDeviceCaps"); }
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, CDirectDrawSurface&) override {
    return Hit("CreateDepthStencilSurface");
  }
  // Fills out whatever result says, so a test that sets a failure code still gets a buffer and a
  // live count one higher. CreateIndexBuffer does the same.
  HRESULT CreateVertexBuffer(unsigned short, UINT, DWORD, CVertexBuffer& out, DWORD, D3DPOOL pool) override {
    pools.push_back(pool);
    out.Reset(new FakeVertexBuffer);
    return Hit("CreateVertexBuffer");
  }
  HRESULT CreateIndexBuffer(UINT, CIndexBuffer& out, DWORD, D3DFORMAT, D3DPOOL pool) override {
    pools.push_back(pool);
    out.Reset(new FakeIndexBuffer);
    return Hit("CreateIndexBuffer");
  }
  // Clears out, so even a call that returns 0 gives no texture, and the code under test must not
  // use it unchecked.
  HRESULT D3DXCreateTexture(UINT, UINT, CachableTextureC*& out, UINT, DWORD, D3DFORMAT, D3DPOOL pool) override {
    pools.push_back(pool);
    out = nullptr;
    return Hit("D3DXCreateTexture");
  }
  // Writes a fixed non-zero handle, the same for each block, whatever result says. EndStateBlock
  // below leaves its handle untouched, so a caller has to initialise the variable it passes there.
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD* handle) override {
    *handle = 42;
    return Hit("CreateStateBlock");
  }
  HRESULT CreateVertexShader(const DWORD*, const DWORD*, DWORD*, DWORD) override {
    return Hit("CreateVertexShader");
  }
  HRESULT CreatePixelShader(const DWORD*, DWORD*) override { return Hit("CreatePixelShader"); }
  HRESULT CreateRenderToSurface(UINT, UINT, D3DFORMAT, int, D3DFORMAT, CRenderToTexture*&) override {
    return Hit("CreateRenderToSurface");
  }
  HRESULT SetVertexShader(DWORD) override { return Hit("SetVertexShader"); }
  HRESULT GetVertexShader(DWORD*) override { return Hit("GetVertexShader"); }
  HRESULT DeleteVertexShader(DWORD) override { return Hit("DeleteVertexShader"); }
  HRESULT SetVertexShaderConstant(DWORD, const void*, DWORD) override { return Hit("SetVertexShaderConstant"); }
  HRESULT GetVertexShaderConstant(DWORD, void*, DWORD) override { return Hit("GetVertexShaderConstant"); }
  HRESULT GetVertexShaderDeclaration(DWORD, void*, DWORD*) override { return Hit("GetVertexShaderDeclaration"); }
  HRESULT GetVertexShaderFunction(DWORD, void*, DWORD*) override { return Hit("GetVertexShaderFunction"); }
  HRESULT SetPixelShader(DWORD) override { return Hit("SetPixelShader"); }
  HRESULT GetPixelShader(DWORD*) override { return Hit("GetPixelShader"); }
  HRESULT DeletePixelShader(DWORD) override { return Hit("DeletePixelShader"); }
  HRESULT SetPixelShaderConstant(DWORD, const void*, DWORD) override { return Hit("SetPixelShaderConstant"); }
  HRESULT GetPixelShaderConstant(DWORD, void*, DWORD) override { return Hit("GetPixelShaderConstant"); }
  HRESULT GetPixelShaderFunction(DWORD, void*, DWORD*) override { return Hit("GetPixelShaderFunction"); }
  HRESULT CreateSprite(CSprite*&) override { return Hit("CreateSprite"); }
  HRESULT SetStreamSource(CVertexBuffer&, UINT, UINT) override { return Hit("SetStreamSource"); }
  HRESULT SetIndices(CIndexBuffer&, UINT) override { return Hit("SetIndices"); }
  HRESULT SetRenderTarget(CDirectDrawSurface*, CDirectDrawSurface*) override { return Hit("SetRenderTarget"); }
  HRESULT GetRenderTarget(CDirectDrawSurface&) override { return Hit("GetRenderTarget"); }
  HRESULT ApplyStateBlock(DWORD) override { return Hit("ApplyStateBlock"); }
  HRESULT BeginStateBlock() override { return Hit("BeginStateBlock"); }
  HRESULT EndStateBlock(DWORD*) override { return Hit("EndStateBlock"); }
  HRESULT DeleteStateBlock(DWORD) override { return Hit("DeleteStateBlock"); }
  HRESULT CaptureStateBlock(DWORD) override { return Hit("CaptureStateBlock"); }
  HRESULT GetClipStatus(CD3DClipStatus&) override { return Hit("GetClipStatus"); }
  HRESULT SetClipStatus(CD3DClipStatus&) override { return Hit("SetClipStatus"); }
  operator int() override { return 1; }
  CDirectDrawSurface* GetSurface() override { return nullptr; }

  // Protected members, opened for the tests.
  using Render3D::m_defaultRenderStates;
  using Render3D::m_defaultStageStates;
  using Render3D::m_matrices;
  using Render3D::m_recording;
  using Render3D::m_renderStateCount;
  using Render3D::m_renderStateList;
  using Render3D::m_renderStateTouched;
  using Render3D::m_stageStateCount;
  using Render3D::m_stageStateTouched;
  using Render3D::m_transformIndex;
  using Render3D::RegisteredMatrix;
  using Render3D::TransformCacheSlot;

  D3DXMATRIX* lastTransform = nullptr;
  D3DVIEWPORT8 lastViewport{};
  DWORD lastRenderState = 0;
  // Set this to a failure code to make the slots fail. It applies to all calls that pass through
  // Hit until it is changed, not to a single slot.
  HRESULT result = 0;

 private:
  // Logs before returning, so failed calls appear in the list as well. The name is taken by value
  // so that a string built at run time, as in SetTransformBase, can be moved into the list.
  HRESULT Hit(std::string name) {
    calls.push_back(std::move(name));
    return result;
  }
};

}  // namespace prismor_test
