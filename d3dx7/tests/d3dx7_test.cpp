// The D3DX7 wrappers: start-up on first use, and a texture created from a
// DDS file through them holding the file's pixels.
#include <gtest/gtest.h>

#include <fstream>

#include "d3dx7/d3dx7_exports.h"
#include "gfx/core/ref_ddraw7.h"
#include "testsupport/dds_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace gfx;

// A Direct3D 7 device drawing into a 16 x 16 off-screen surface.
struct Device7 {
  // Members are destroyed in reverse order, so the device goes before its target surface and the
  // DirectDraw object goes last.
  ComPtr<IDirectDraw7> directDraw;
  ComPtr<IDirectDrawSurface7> target;
  ComPtr<IDirect3D7> direct3d;
  ComPtr<IDirect3DDevice7> device;

  Device7() {
    IDirectDraw7* dd = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    directDraw = ComPtr<IDirectDraw7>::Adopt(dd);
    directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    DDSURFACEDESC2 desc{};
    // DirectDraw reads the structure's size from dwSize and looks only at the fields named in
    // dwFlags, so each field filled below needs its flag here.
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = desc.dwHeight = 16;
    // The 3DDEVICE capability is what lets CreateDevice accept this surface as a render target.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    PixelFormatOf(D3DFMT_X8R8G8B8, &desc.ddpfPixelFormat);
    EXPECT_EQ(directDraw->CreateSurface(&desc, target.Put(), nullptr), DD_OK);
    void* d3d = nullptr;
    EXPECT_EQ(directDraw->QueryInterface(IID_IDirect3D7, &d3d), DD_OK);
    direct3d = ComPtr<IDirect3D7>::Adopt(static_cast<IDirect3D7*>(d3d));
    EXPECT_EQ(direct3d->CreateDevice(IID_IDirect3DRefDevice, target.Get(), device.Put()), DD_OK);
  }
};

TEST(D3DX7, SpritePreparationAloneNeverStartsTheHelpersAndTheFirstCallStartsThemOnce) {
  Device7 d;
  // The count covers the whole process, so it is compared with its value here. The expected before
  // + 1 also needs this test to run ahead of any other that calls a starting wrapper.
  const int before = D3DXInitializeCount();
  EXPECT_EQ(D3DXPrepareDeviceForSprite7(d.device.Get(), FALSE), DD_OK);
  EXPECT_EQ(D3DXInitializeCount(), before);
  DWORD width = 8, height = 8;
  D3DX_SURFACEFORMAT format = D3DX_SF_R5G6B5;
  ComPtr<IDirectDrawSurface7> a, b;
  EXPECT_EQ(D3DXCreateTexture7(d.device.Get(), nullptr, &width, &height, &format, nullptr, a.Put(), nullptr), DD_OK);
  EXPECT_EQ(D3DXCreateTexture7(d.device.Get(), nullptr, &width, &height, &format, nullptr, b.Put(), nullptr), DD_OK);
  EXPECT_EQ(D3DXInitializeCount(), before + 1);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(format, D3DX_SF_R5G6B5);
}

TEST(D3DX7, TextureFromADdsFileHoldsItsPixels) {
  Device7 d;
  testsupport::TempDir dir;
  // Pixels run row by row, three to a row. The alpha values differ, down to 0 in the fourth, so a
  // load that dropped or forced alpha would be noticed.
  const std::vector<uint32_t> pixels = {0xFF102030, 0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF, 0xFF000000};
  const auto bytes = testsupport::dds::Argb32(3, 2, pixels);
  const std::string path = (dir / "t.dds").string();
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the load below opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  // Default size and unknown format leave the choice to the file, and the checks below read back
  // what was chosen.
  DWORD width = D3DX7_DEFAULT, height = D3DX7_DEFAULT, levels = D3DX7_DEFAULT;
  D3DX_SURFACEFORMAT format = D3DX_SF_UNKNOWN;
  ComPtr<IDirectDrawSurface7> texture;
  ASSERT_EQ(D3DXCreateTextureFromFile7(d.device.Get(), nullptr, &width, &height, &format, nullptr, texture.Put(),
                                       &levels, const_cast<char*>(path.c_str()), D3DX_FT_DEFAULT),
            DD_OK);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(format, D3DX_SF_A8R8G8B8);
  RefSurface* level = static_cast<RefDDSurface7*>(texture.Get())->Pixels();
  // Index 4 is column 1, row 1, and must read 0xFFFFFFFF.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(level->PixelAt(UINT(i % 3), UINT(i / 3)), pixels[size_t(i)]) << i;

  // A file that is not there fails and leaves no texture.
  char missing[] = "/nonexistent/x.dds";
  EXPECT_NE(D3DXCreateTextureFromFile7(d.device.Get(), nullptr, &width, &height, &format, nullptr, texture.Put(),
                                       &levels, missing, D3DX_FT_DEFAULT),
            DD_OK);
  // The pointer held the first texture before the failed call, so null here shows that the old one
  // is gone too.
  EXPECT_EQ(texture.Get(), nullptr);
}

}  // namespace
