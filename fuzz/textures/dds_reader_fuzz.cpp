// Fuzz target for the DDS reader: any bytes are read into a texture of a
// reference device, at full size and with the largest level left out. The
// device's texture limit is kept small so that sizes in the header do not
// make the run allocate gigabytes.
#include <cstddef>
#include <cstdint>

#include "gfx/core/ref_adapter.h"
#include "gfx/d3d8/d3d8.h"
#include "prismor/dds_reader.h"

namespace {

// Kept for the whole run, so that neither counts as leaked.
gfx::IDirect3D8* gDirect3D = nullptr;

gfx::IDirect3DDevice8* Device() {
  static gfx::IDirect3DDevice8* device = [] {
    gfx::RefAdapter adapter = gfx::MakeRefAdapter(0x10DE, 0x0110, "fuzz");
    adapter.halCaps.MaxTextureWidth = adapter.halCaps.MaxTextureHeight = 256;
    adapter.texturePitchAlignment = 16;
    gfx::SetRefAdapters({adapter});
    gfx::IDirect3D8* d3d = gDirect3D = gfx::Direct3DCreate8(gfx::D3D_SDK_VERSION);
    gfx::D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 8;
    params.BackBufferHeight = 8;
    params.BackBufferFormat = gfx::D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = gfx::D3DSWAPEFFECT_DISCARD;
    params.Windowed = gfx::TRUE;
    gfx::IDirect3DDevice8* made = nullptr;
    d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, nullptr, gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &made);
    return made;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (UINT skip : {0u, 1u}) {
    gfx::IDirect3DTexture8* texture = nullptr;
    if (gfx::SUCCEEDED(CreateTextureFromDDSMemory(Device(), &texture, data, size, skip)) && texture) texture->Release();
  }
  return 0;
}
