// A reference device made through the Direct3D object, for the device tests.
#pragma once
#include <gtest/gtest.h>

#include "gfx/d3d8/d3d8.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"

namespace gfx::testing {

class RefDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
    MakeDevice(64, 32, D3DFMT_X8R8G8B8, true);
  }
  void TearDown() override {
    // The device goes before the Direct3D object that made it, and the adapter list is restored
    // last so that the next test starts from the defaults.
    device_.Reset();
    d3d_.Reset();
    ResetRefAdapters();
  }

  // Tests may call this again for another format or size. That drops the old device first, so
  // pointers taken from Ref() before the call must not be used afterwards.
  void MakeDevice(UINT width, UINT height, D3DFORMAT format, bool depth) {
    device_.Reset();
    d3d_ = ComPtr<IDirect3D8>::Adopt(Direct3DCreate8(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d_);
    params_ = {};
    params_.BackBufferWidth = width;
    params_.BackBufferHeight = height;
    params_.BackBufferFormat = format;
    params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params_.EnableAutoDepthStencil = depth;
    params_.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params_,
                                 &device),
              D3D_OK);
    device_ = ComPtr<IDirect3DDevice8>::Adopt(device);
  }

  // The cast holds because the device comes from the reference implementation's own Direct3D
  // object. It needs a MakeDevice that succeeded.
  RefDevice& Ref() { return *static_cast<RefDevice*>(device_.Get()); }

  ComPtr<IDirect3D8> d3d_;
  ComPtr<IDirect3DDevice8> device_;
  D3DPRESENT_PARAMETERS params_{};
};

}  // namespace gfx::testing
