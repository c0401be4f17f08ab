// Objects that own device resources (fonts, texts, meshes, the host's own
// renderable objects). Each lives in one process-wide list for as long as it
// exists, so that the display can have all of them give up their device
// resources before a reset or mode change and rebuild them afterwards.
#pragma once
#include <list>

#include "prismor/render3d.h"

class PRISMOR_API CDeviceResource {
 public:
  // Enters this object at the end of the list (made on first use).
  CDeviceResource();
  // A copy is not entered in the list: the display never restores it.
  CDeviceResource(const CDeviceResource&);
  CDeviceResource& operator=(const CDeviceResource&) { return *this; }
  // Removes every entry that points to this object.
  virtual ~CDeviceResource();

  // Rebuilds what InvalidateDeviceObjects gave up.
  virtual HRESULT RestoreDeviceObjects() = 0;
  // Gives up the resources that do not survive a device reset.
  virtual HRESULT InvalidateDeviceObjects() = 0;
  virtual HRESULT InitDeviceObjects(Render3D* renderer);
  virtual HRESULT DeleteDeviceObjects();

  // Shortcuts to the current renderer's slots 33 to 39; E_FAIL without a renderer.
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    CDirectDrawSurface& out);
  HRESULT CreateVertexBuffer(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out, DWORD usage,
                             D3DPOOL pool);
  HRESULT CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  HRESULT D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool);
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle);
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage);
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle);
};

// The live resources in order of construction; null before the first
// resource is made and after the library is unloaded. It does not own them.
using DeviceResourceList = std::list<CDeviceResource*>;
PRISMOR_API DeviceResourceList* GetDeviceResourceList();

// The display's walks over the list, first entry to last: slot 1 after a mode
// is set or a reset succeeded, slot 2 before a reset. A resource made or
// destroyed by one of the calls is handled safely: entries destroyed during
// the walk are skipped, entries made during it are not visited.
PRISMOR_API void RestoreDeviceResources();
PRISMOR_API void InvalidateDeviceResources();

// Frees the list as library unload does; later resources make a new one.
PRISMOR_API void FreeDeviceResourceList();
