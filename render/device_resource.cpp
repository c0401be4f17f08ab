/*
 * Keeps a list of the device resources that are alive, so that one call can restore them or
 * invalidate them in turn. An object enters the list when it is constructed and leaves it when it
 * is destroyed; the list itself comes into being with the first entry. Each entry also has a
 * serial number in a map beside the list, and the two must change together, since a walk trusts
 * the serial to tell whether an object is still the one it saw. The creation methods keep no state
 * and pass their arguments to the global renderer.
 */
#include "prismor/device_resource.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prismor/display_link.h"

namespace {

// Null until the first resource is constructed, and null again after FreeDeviceResourceList, so
// each user of it tests it first.
DeviceResourceList* gList = nullptr;

// Each construction gets a number of its own, so that a walk can tell an
// entry it saw from a new object that took the same address.
std::unordered_map<const CDeviceResource*, uint64_t> gSerials;
// Not set back when the list is freed: numbers must stay unique across lists for the comparison in
// Walk to hold.
uint64_t gNextSerial = 1;

// Frees the list when the library is unloaded.
struct ListOwner {
  // Declared after gSerials, so it is destroyed before it and the map is still valid when
  // FreeDeviceResourceList clears it.
  ~ListOwner() { FreeDeviceResourceList(); }
} gListOwner;

// Calls the operation on every entry present when the walk starts that is
// still alive when its turn comes.
template <class Operation>
void Walk(Operation operation) {
  if (!gList) return;
  // A copy is walked because an operation may create or destroy resources, which would change the
  // list under a running iterator.
  std::vector<std::pair<CDeviceResource*, uint64_t>> entries;
  for (CDeviceResource* r : *gList) entries.emplace_back(r, gSerials[r]);
  for (auto [resource, serial] : entries) {
    auto it = gSerials.find(resource);
    // If entry 5 is destroyed and a new object takes its address as number 9, the address is found
    // but 9 is not 5, so the new object is passed over.
    if (it != gSerials.end() && it->second == serial) operation(resource);
  }
}

}  // namespace

DeviceResourceList* GetDeviceResourceList() { return gList; }

void FreeDeviceResourceList() {
  // Only the list goes; the resources belong to others and may outlive it. A later construction
  // starts a new list.
  delete gList;
  gList = nullptr;
  gSerials.clear();
}

void RestoreDeviceResources() {
  Walk([](CDeviceResource* r) { r->RestoreDeviceObjects(); });
}

void InvalidateDeviceResources() {
  Walk([](CDeviceResource* r) { r->InvalidateDeviceObjects(); });
}

CDeviceResource::CDeviceResource() {
  if (!gList) gList = new DeviceResourceList;
  gList->push_back(this);
  gSerials[this] = gNextSerial++;
}

// A copy is not entered in the list, so restore and invalidate walks do not reach it. Its
// destructor finds nothing to remove.
CDeviceResource::CDeviceResource(const CDeviceResource&) {}

CDeviceResource::~CDeviceResource() {
  // With the list gone the map must not be touched either, as a resource may be destroyed after
  // both at unload.
  if (!gList) return;
  gList->remove(this);
  gSerials.erase(this);
}

// The default does nothing and reports success, so a derived class overrides it only when it has
// something to build.
HRESULT CDeviceResource::InitDeviceObjects(Render3D*) { return 0; }

HRESULT CDeviceResource::DeleteDeviceObjects() { return 0; }

namespace {

// The current renderer's slot with the arguments unchanged.
template <class Call>
HRESULT OnRenderer(Call call) {
  // Looked up at each call, so a change of renderer takes effect at once. With no renderer the
  // call fails and the output arguments stay untouched.
  Render3D* renderer = GetGlobalRenderer();
  return renderer ? call(*renderer) : platform::E_FAIL;
}

}  // namespace

HRESULT CDeviceResource::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample, CDirectDrawSurface& out) {
  return OnRenderer([&](Render3D& r) { return r.CreateDepthStencilSurface(width, height, format, multiSample, out); });
}

HRESULT CDeviceResource::CreateVertexBuffer(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out,
                                            DWORD usage, D3DPOOL pool) {
  return OnRenderer([&](Render3D& r) { return r.CreateVertexBuffer(reserved, length, fvf, out, usage, pool); });
}

HRESULT CDeviceResource::CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format,
                                           D3DPOOL pool) {
  return OnRenderer([&](Render3D& r) { return r.CreateIndexBuffer(length, out, usage, format, pool); });
}

HRESULT CDeviceResource::D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  return OnRenderer(
      [&](Render3D& r) { return r.D3DXCreateTexture(width, height, out, levels, usage, format, pool); });
}

HRESULT CDeviceResource::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  return OnRenderer([&](Render3D& r) { return r.CreateStateBlock(type, handle); });
}

HRESULT CDeviceResource::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                            DWORD usage) {
  return OnRenderer([&](Render3D& r) { return r.CreateVertexShader(declaration, function, handle, usage); });
}

HRESULT CDeviceResource::CreatePixelShader(const DWORD* function, DWORD* handle) {
  return OnRenderer([&](Render3D& r) { return r.CreatePixelShader(function, handle); });
}
