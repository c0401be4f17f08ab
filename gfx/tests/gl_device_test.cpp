// The OpenGL device on its own: chosen through GREENHOLLOW_GFX, drawing and
// reading back through locks and copies, the program cache, a lost context
// and its reset, and a frame shown in a real window under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gfx/gl/device_choice.h"
#include "gfx/gl/gl_program.h"
#include "gfx/tests/raster_fixture.h"
#include "gfx/tests/vertex_shader_assembler.h"
#include "testsupport/virtual_display.h"
#include "testsupport/x11_readback.h"

// Last: the window system's header defines short macros that clash with the test framework.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace gfx::testing {
namespace {

void UseSoftwareGl() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
}

// A quad of one colour over pixels x0..x1-1, y0..y1-1.
void DrawQuad(IDirect3DDevice8* device, float x0, float y0, float x1, float y1, DWORD colour) {
  const ScreenVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, colour},
                                {x1 - 0.5f, y0 - 0.5f, 0, 1, colour},
                                {x0 - 0.5f, y1 - 0.5f, 0, 1, colour},
                                {x1 - 0.5f, y1 - 0.5f, 0, 1, colour}};
  device->SetVertexShader(kScreenFvf);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
}

class GlDeviceTest : public RefDeviceTest {
 protected:
  void SetUp() override {
    UseSoftwareGl();
    std::string reason;
    if (!CanMakeGlContext(&reason)) GTEST_SKIP() << "no OpenGL context can be made: " << reason;
    setenv("GREENHOLLOW_GFX", "opengl", 1);
    SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
    MakeDevice(32, 32, D3DFMT_X8R8G8B8, true);
    unsetenv("GREENHOLLOW_GFX");
    ASSERT_NE(Ref().Backend(), nullptr) << "GREENHOLLOW_GFX=opengl made no OpenGL device";
    Device()->SetRenderState(D3DRS_LIGHTING, 0);
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  IDirect3DDevice8* Device() { return device_.Get(); }
  gl::GlBackend& Gl() { return *static_cast<gl::GlBackend*>(Ref().Backend()); }
  uint32_t LockedPixel(IDirect3DSurface8* surface, int x, int y) {
    D3DLOCKED_RECT r{};
    EXPECT_EQ(surface->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v = 0;
    std::memcpy(&v, static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, 4);
    surface->UnlockRect();
    return v;
  }
};

TEST(GfxDeviceChoice, TheEnvironmentOverridesTheDisplaysChoice) {
  unsetenv("GREENHOLLOW_GFX");
  EXPECT_FALSE(GfxDeviceOverride().has_value());
  EXPECT_EQ(ChooseGfxDevice(false), GfxDevice::kReference);
  EXPECT_EQ(PreferredGfxDevice(), GfxDevice::kReference);
  setenv("GREENHOLLOW_GFX", "reference", 1);
  EXPECT_EQ(ChooseGfxDevice(true), GfxDevice::kReference);
  setenv("GREENHOLLOW_GFX", "opengl", 1);
  EXPECT_EQ(ChooseGfxDevice(false), GfxDevice::kOpenGl);
  setenv("GREENHOLLOW_GFX", "vulkan", 1);  // not a device: no override
  EXPECT_FALSE(GfxDeviceOverride().has_value());
  unsetenv("GREENHOLLOW_GFX");
}

TEST_F(GlDeviceTest, DrawnPixelsComeBackThroughLocksAndCopies) {
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0), D3D_OK);
  DrawQuad(Device(), 8, 8, 24, 24, 0xFFFF8000);
  ComPtr<IDirect3DSurface8> back;
  ASSERT_EQ(Device()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.Put()), D3D_OK);
  // X8R8G8B8 in memory: blue, green, red, and an unused byte read as opaque.
  EXPECT_EQ(LockedPixel(back.Get(), 0, 0) & 0xFFFFFF, 0x203040u);
  EXPECT_EQ(LockedPixel(back.Get(), 8, 8) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(LockedPixel(back.Get(), 23, 23) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(LockedPixel(back.Get(), 24, 24) & 0xFFFFFF, 0x203040u);
  // A copy out of the drawn surface, and one into it that the next draw keeps.
  ComPtr<IDirect3DSurface8> image;
  ASSERT_EQ(Device()->CreateImageSurface(32, 32, D3DFMT_X8R8G8B8, image.Put()), D3D_OK);
  RECT quarter{0, 0, 16, 16};
  POINT at{16, 16};
  ASSERT_EQ(Device()->CopyRects(back.Get(), &quarter, 1, image.Get(), &at), D3D_OK);
  EXPECT_EQ(LockedPixel(image.Get(), 16, 16) & 0xFFFFFF, 0x203040u);
  EXPECT_EQ(LockedPixel(image.Get(), 31, 31) & 0xFFFFFF, 0xFF8000u);
  ASSERT_EQ(Device()->CopyRects(image.Get(), &quarter, 1, back.Get(), nullptr), D3D_OK);
  DrawQuad(Device(), 28, 28, 32, 32, 0xFF00FF00);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(0, 0) & 0xFFFFFF, 0u);  // the image's untouched black
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(20, 20) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(30, 30) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GlDeviceTest, CapsReportWhatTheGlDeviceDoes) {
  D3DCAPS8 caps{};
  ASSERT_EQ(Device()->GetDeviceCaps(&caps), D3D_OK);
  GLint maxTexture = 0;
  Gl().Context().MakeCurrent();
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  EXPECT_EQ(caps.MaxTextureWidth, static_cast<DWORD>(maxTexture));
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(caps.MaxActiveLights, kMaxActiveLights);
}

TEST_F(GlDeviceTest, TheSameStateBuildsOneProgramAndAChangeASecond) {
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  size_t before = Gl().Programs().BuildCount();
  DrawQuad(Device(), 0, 0, 8, 8, 0xFFFF0000);
  DrawQuad(Device(), 8, 8, 16, 16, 0xFF00FF00);  // same state, other vertices
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 1);
  Device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
  Device()->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  DrawQuad(Device(), 16, 16, 24, 24, 0xFF0000FF);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 2);
  // A state that does not change the code (the fog colour) builds nothing.
  Device()->SetRenderState(D3DRS_FOGCOLOR, 0xFF808080);
  DrawQuad(Device(), 16, 16, 24, 24, 0xFF0000FF);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 2);
  // Back to the first state: the first program again.
  Device()->SetRenderState(D3DRS_FOGENABLE, FALSE);
  DrawQuad(Device(), 0, 0, 8, 8, 0xFFFF0000);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 2);
  EXPECT_EQ(Gl().LastError(), "");
}

// A created shader's program is part of the key: the same tokens (under two
// handles) build one program, other tokens a second, new constants none.
TEST_F(GlDeviceTest, ShaderProgramsAreKeyedByTheirTokens) {
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  std::vector<DWORD> plain = AssembleVertexShader("vs.1.1; mov oPos, v0; mov oD0, c0");
  std::vector<DWORD> doubled = AssembleVertexShader("vs.1.1; mov oPos, v0; add oD0, c0, c0");
  DWORD first = 0, again = 0, other = 0;
  ASSERT_EQ(Device()->CreateVertexShader(declaration, plain.data(), &first, 0), D3D_OK);
  ASSERT_EQ(Device()->CreateVertexShader(declaration, plain.data(), &again, 0), D3D_OK);
  ASSERT_EQ(Device()->CreateVertexShader(declaration, doubled.data(), &other, 0), D3D_OK);
  const float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  const float half[4] = {0.5f, 0.25f, 0, 1};
  ASSERT_EQ(Device()->SetVertexShaderConstant(0, half, 1), D3D_OK);
  auto draw = [&](DWORD shader) {
    ASSERT_EQ(Device()->SetVertexShader(shader), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
  };
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  size_t before = Gl().Programs().BuildCount();
  draw(first);
  draw(again);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 1);
  IDirect3DSurface8* back = Ref().BackBufferSurface();
  EXPECT_TRUE(Near(LockedPixel(back, 16, 16), 0xFF804000u)) << std::hex << LockedPixel(back, 16, 16);
  draw(other);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 2);
  EXPECT_TRUE(Near(LockedPixel(back, 16, 16), 0xFFFF8000u)) << std::hex << LockedPixel(back, 16, 16);
  const float quarter[4] = {0.25f, 0.25f, 0.25f, 1};
  ASSERT_EQ(Device()->SetVertexShaderConstant(0, quarter, 1), D3D_OK);
  draw(first);
  EXPECT_EQ(Gl().Programs().BuildCount(), before + 2);
  EXPECT_TRUE(Near(LockedPixel(back, 16, 16), 0xFF404040u)) << std::hex << LockedPixel(back, 16, 16);
  EXPECT_EQ(Gl().LastError(), "");
}

TEST_F(GlDeviceTest, ALostContextLosesTheDeviceAndAResetRestoresIt) {
  ComPtr<IDirect3DTexture8> texture;
  ASSERT_EQ(Device()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) std::memcpy(static_cast<uint8_t*>(r.pBits) + i * r.Pitch + j * 4, "\x00\x00\xFF\xFF", 4);
  texture->UnlockRect(0);
  Gl().Context().SimulateLoss();
  EXPECT_EQ(Device()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(Device()->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS p = params_;
  ASSERT_EQ(Device()->Reset(&p), D3D_OK);
  EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
  // The managed texture is made again from its memory copy.
  Device()->SetRenderState(D3DRS_LIGHTING, 0);
  Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  Device()->SetTexture(0, texture.Get());
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  const TexturedScreenVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                        {31.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                        {-0.5f, 31.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                        {31.5f, 31.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
  Device()->SetVertexShader(kTexturedScreenFvf);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedScreenVertex)), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(16, 16) & 0xFFFFFF, 0xFF0000u);
}

// Another device's context current in between is no loss: each device makes
// its own current again and draws into its own frame.
TEST_F(GlDeviceTest, AnotherContextCurrentInBetweenLosesNothing) {
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ComPtr<IDirect3DDevice8> other;
  D3DPRESENT_PARAMETERS p = params_;
  setenv("GREENHOLLOW_GFX", "opengl", 1);
  ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, other.Put()),
            D3D_OK);
  unsetenv("GREENHOLLOW_GFX");
  ASSERT_NE(static_cast<RefDevice*>(other.Get())->Backend(), nullptr);
  other->SetRenderState(D3DRS_LIGHTING, 0);
  ASSERT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
  DrawQuad(Device(), 0, 0, 16, 16, 0xFFFF0000);
  EXPECT_EQ(other->TestCooperativeLevel(), D3D_OK);
  DrawQuad(other.Get(), 16, 16, 32, 32, 0xFF00FF00);
  EXPECT_EQ(Device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(4, 4) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(20, 20) & 0xFFFFFF, 0u);
  RefSurface* otherFrame = static_cast<RefDevice*>(other.Get())->BackBufferSurface();
  EXPECT_EQ(otherFrame->PixelAt(4, 4) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(otherFrame->PixelAt(20, 20) & 0xFFFFFF, 0x00FF00u);
}

// A frame drawn by the OpenGL device into a real window on a virtual X
// server, read back from the server.
TEST(GlWindowTest, AFrameDrawnInAWindowUnderXvfb) {
  testsupport::VirtualDisplay display;
  if (!display.Start("320x240x24")) GTEST_SKIP() << "Xvfb cannot be started";
  setenv("DISPLAY", display.display().c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  unsetenv("EGL_PLATFORM");  // the window's context goes through the X server
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // The OpenGL library stays loaded to the end of the process, so that the
  // leak checker can name its driver's lasting memory.
  ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("frame", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    std::string error;
    auto backend = gl::GlBackend::Create(window, false, error);
    ASSERT_TRUE(backend) << error;
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    auto device = RefDevice::Create(MakeRefAdapter(0x10DE, 0x0110, "Test adapter"), D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, p, backend);
    ASSERT_TRUE(device);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    DrawQuad(device.Get(), 0, 0, 32, 24, 0xFFFF0000);  // the top-left quarter red
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    std::optional<std::vector<uint32_t>> pixels;
    // The server may show the swapped frame a moment later.
    for (int attempt = 0; attempt < 50; ++attempt) {
      pixels = testsupport::ReadX11WindowPixels(info.info.x11.window, 64, 48);
      if (pixels && (*pixels)[0] == 0xFF0000 && (*pixels)[63] == 0x0000FF) break;
      device->Present(nullptr, nullptr, nullptr, nullptr);
      SDL_Delay(20);
    }
    ASSERT_TRUE(pixels);
    EXPECT_EQ((*pixels)[0], 0xFF0000u);                 // top left: red
    EXPECT_EQ((*pixels)[31 + 23 * 64], 0xFF0000u);      // the quarter's last pixel
    EXPECT_EQ((*pixels)[32 + 24 * 64], 0x0000FFu);      // beyond it: the clear colour
    EXPECT_EQ((*pixels)[63 + 47 * 64], 0x0000FFu);
  }
  SDL_DestroyWindow(window);
  // SDL stays started: stopping it would unload the OpenGL library.
}

}  // namespace
}  // namespace gfx::testing
