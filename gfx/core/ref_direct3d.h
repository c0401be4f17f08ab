// The reference Direct3D object over the configured adapters (ref_adapter.h).
#pragma once
#include <vector>

#include "gfx/d3d8/d3d8.h"
#include "gfx/core/ref_adapter.h"

namespace gfx {

// Holds its adapter list by value and has no method that changes it, so indices and the pointers
// from Find stay valid for the object's whole life. Its lifetime is managed by reference counting
// through RefCountedImpl.
class RefDirect3D : public RefCountedImpl<IDirect3D8> {
 public:
  // Takes the list by value and moves it in, so the caller can hand over a temporary without a
  // second copy.
  explicit RefDirect3D(std::vector<RefAdapter> adapters) : adapters_(std::move(adapters)) {}

  UINT GetAdapterCount() override { return static_cast<UINT>(adapters_.size()); }
  // The flags are accepted to match the interface and ignored by the implementation.
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override;
  UINT GetAdapterModeCount(UINT adapter) override;
  HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  // Only the adapter, the device type and the sample type decide the result; format and windowed
  // are ignored.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE multiSample) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** out) override;

 private:
  // Null for an adapter that does not exist or a device type it lacks.
  const RefAdapter* Find(UINT adapter, D3DDEVTYPE type) const;
  std::vector<RefAdapter> adapters_;
};

}  // namespace gfx
