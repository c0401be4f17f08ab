/*
 * Answers Direct3D 8 capability queries from a list of adapter descriptions and creates devices on
 * them. Queries that take a device type go through Find, which settles whether the adapter offers
 * that type, and then look the formats up in the adapter's lists. A bad adapter, type or pointer
 * gives D3DERR_INVALIDCALL, while a valid question with a negative answer gives
 * D3DERR_NOTAVAILABLE. Device creation also picks the render backend and hands it to RefDevice,
 * which does the rest.
 */
#include "gfx/core/ref_direct3d.h"

#include "gfx/gl/device_choice.h"
#include "gfx/gl/gl_backend.h"

#include <algorithm>

#include "gfx/core/ref_device.h"
#include "gfx/core/window_presenter.h"

namespace gfx {

namespace {

bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

}  // namespace

// Returns null when the caller was built against another SDK version. Otherwise the new
// reference-counted object belongs to the caller, who frees it through Release.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new RefDirect3D(GetRefAdapters());
}

// The reference type is offered on every listed adapter and the hardware type only where
// halAvailable is set; other types, such as software, get null. The pointer refers into adapters_,
// so it must not outlive this object.
const RefAdapter* RefDirect3D::Find(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= adapters_.size()) return nullptr;
  const RefAdapter& a = adapters_[adapter];
  if (type == D3DDEVTYPE_HAL && !a.halAvailable) return nullptr;
  if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return nullptr;
  return &a;
}

HRESULT RefDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* identifier) {
  if (adapter >= adapters_.size() || !identifier) return D3DERR_INVALIDCALL;
  *identifier = adapters_[adapter].identifier;
  return D3D_OK;
}

// The return type leaves no room for an error code, so an unknown adapter reports zero modes.
UINT RefDirect3D::GetAdapterModeCount(UINT adapter) {
  return adapter < adapters_.size() ? static_cast<UINT>(adapters_[adapter].modes.size()) : 0;
}

HRESULT RefDirect3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) {
  if (adapter >= adapters_.size() || mode >= adapters_[adapter].modes.size() || !out) return D3DERR_INVALIDCALL;
  *out = adapters_[adapter].modes[mode];
  return D3D_OK;
}

HRESULT RefDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (adapter >= adapters_.size() || !out) return D3DERR_INVALIDCALL;
  *out = adapters_[adapter].desktopMode;
  return D3D_OK;
}

HRESULT RefDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                     D3DFORMAT backBufferFormat, BOOL) {
  const RefAdapter* a = Find(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  // Both formats are looked up in the same display list. The windowed flag has no influence on the
  // answer.
  if (!Contains(a->displayFormats, displayFormat) || !Contains(a->displayFormats, backBufferFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT RefDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                       D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
  const RefAdapter* a = Find(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  if (!Contains(a->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // Depth use is settled here by the depth list alone, whatever the resource type or other usage
  // bits say.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return Contains(a->depthFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  // For a render target this is an extra condition, not the whole answer: a format that passes
  // must still be in the texture list below.
  if ((usage & D3DUSAGE_RENDERTARGET) && !IsConvertibleColorFormat(checkFormat)) return D3DERR_NOTAVAILABLE;
  if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
    return Contains(a->textureFormats, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  return D3DERR_NOTAVAILABLE;
}

HRESULT RefDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                                D3DMULTISAMPLE_TYPE multiSample) {
  const RefAdapter* a = Find(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  // No multisampling is accepted without consulting the adapter's list.
  if (multiSample == D3DMULTISAMPLE_NONE) return D3D_OK;
  const auto& t = a->multiSampleTypes;
  return std::find(t.begin(), t.end(), static_cast<DWORD>(multiSample)) != t.end() ? D3D_OK
                                                                                   : D3DERR_NOTAVAILABLE;
}

HRESULT RefDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                            D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
  const RefAdapter* a = Find(adapter, type);
  if (!a) return D3DERR_INVALIDCALL;
  if (!Contains(a->displayFormats, adapterFormat) || !IsConvertibleColorFormat(renderTargetFormat) ||
      !Contains(a->depthFormats, depthStencilFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT RefDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  const RefAdapter* a = Find(adapter, type);
  if (!a || !caps) return D3DERR_INVALIDCALL;
  *caps = type == D3DDEVTYPE_HAL ? a->halCaps : a->refCaps;
  // The stored caps are shared data, so the ordinal is set on the caller's copy to match the index
  // that was asked for.
  caps->AdapterOrdinal = adapter;
  return D3D_OK;
}

HRESULT RefDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                  D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** out) {
  // The out pointer is checked and cleared before the other arguments, so later failures leave the
  // caller with null and not a stale pointer.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const RefAdapter* a = Find(adapter, type);
  if (!a || !params) return D3DERR_INVALIDCALL;
  // Isolates the three processing bits for the test below, where x & (x - 1) removes the lowest
  // set bit. Software plus hardware is 0x60, and 0x60 & 0x5F leaves 0x40, so it is refused;
  // hardware alone, 0x40 & 0x3F, leaves 0.
  DWORD vertexProcessing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
  // Exactly one kind of vertex processing.
  if (vertexProcessing == 0 || (vertexProcessing & (vertexProcessing - 1))) return D3DERR_INVALIDCALL;
  // The OpenGL device when chosen and a context can be made; the reference
  // device otherwise. It draws on the device window's own OpenGL context
  // where the window has one, headless (presenting through the window
  // presenter) where not.
  std::shared_ptr<RenderBackend> backend;
  if (PreferredGfxDevice() == GfxDevice::kOpenGl) {
    std::string error;
    GlWindowFinder finder = GetGlWindowFinder();
    // The device window takes precedence, with the focus window as fallback. The finder itself may
    // be unset, which counts as no window found.
    void* glWindow = finder ? finder(params->hDeviceWindow ? params->hDeviceWindow : focusWindow) : nullptr;
    if (glWindow) backend = gl::GlBackend::Create(glWindow, false, error);
    // Also reached when creation on the window's context failed, not only when there was no
    // window. If this attempt fails too, the backend stays null.
    if (!backend) backend = gl::GlBackend::Create(nullptr, false, error);
  }
  auto device = RefDevice::Create(*a, type, focusWindow, behaviour, *params, std::move(backend));
  if (!device) return D3DERR_INVALIDCALL;
  *params = device->PresentParameters();
  *out = device.Detach();
  return D3D_OK;
}

}  // namespace gfx
