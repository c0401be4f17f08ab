// Device set-up after creation and reset, the ambient and sun light, the
// clear with the background colour and the scene nesting.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "prismor/display_link.h"
#include "prismor/render3d.h"

using namespace gfx;

namespace {

// Adapters whose bump-environment-map operations are taken out of the caps.
constexpr DWORD kNoBumpMapVendor = 0x104A;
constexpr DWORD kBumpEnvMapOps = 0x00600000;
// The adapter whose z-bias render state is never sent.
constexpr DWORD kNoZBiasVendor = 0x1002;
constexpr DWORD kNoZBiasDevice = 0x4E44;
// Render states read back as defaults on each path.
constexpr int kHardwareRenderStates = 172;
constexpr int kSoftwareRenderStates = 153;

CD3DLight SunLight(const D3DXVECTOR3& direction) {
  CD3DLight light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Specular = {0, 0, 0, 0};
  light.Ambient = {0.85f, 0.85f, 0.85f, 1.0f};
  light.Position = {0, 0, 0};
  light.Direction = direction;
  light.Range = std::sqrt(FLT_MAX);
  light.Falloff = 1.0f;
  light.Attenuation0 = 1.0f;
  light.Attenuation1 = 0.0f;
  light.Attenuation2 = 0.0f;
  light.Theta = 0;
  light.Phi = 0;
  return light;
}

}  // namespace

bool Render3D::IsHardwarePath() const {
  auto isHardware = GetDisplayLink().isHardware;
  return !isHardware || isHardware(m_display);
}

RECT Render3D::FullScreenRect() const {
  RECT rect{0, 0, m_width, m_height};
  if (auto fullScreenRect = GetDisplayLink().fullScreenRect) fullScreenRect(m_display, &rect);
  return rect;
}

// The level's percentage times 255, of which only the low byte is kept, in
// all four bytes: 1.0 gives 0x9C9C9C9C.
DWORD Render3D::AmbientStateValue(float ambient) {
  const int percent = static_cast<int>(ambient * 100.0);
  const int scaled = static_cast<int>(static_cast<float>(percent) * 255.0);
  return (static_cast<DWORD>(scaled) & 0xFF) * 0x01010101u;
}

void Render3D::SetAmbient(float ambient) { SetRenderState(D3DRS_AMBIENT, AmbientStateValue(ambient)); }

// The stored direction reaches light 0 at the next device set-up.
bool Render3D::SetSunPosition(float x, float y, float z, float, float) {
  if (x == 0.0f && y == 0.0f && z == 0.0f) {
    LightEnable(0, false);
    SetAmbient(1.0f);
  } else {
    m_sunDirection = D3DXVECTOR3(x, y, z);
  }
  return true;
}

bool Render3D::Clear(CRect* rect, unsigned long flags) {
  const RECT screen = FullScreenRect();
  D3DRECT area{0, 0, m_width, screen.bottom - screen.top};
  if (rect) area = {rect->left, rect->top, rect->right, rect->bottom};
  const DWORD colour = 0xFF000000u | DWORD{m_background[0]} << 16 | DWORD{m_background[1]} << 8 | m_background[2];
  return Clear(1, &area, flags, colour, 1.0f, 0) >= 0;
}

HRESULT Render3D::BeginScene() {
  if (m_sceneDepth != 0) {
    ++m_sceneDepth;
    return 0;
  }
  HRESULT hr = BeginSceneBase();
  if (hr >= 0) ++m_sceneDepth;
  return hr;
}

// An EndScene without a matching BeginScene still reaches the device.
HRESULT Render3D::EndScene() {
  if (--m_sceneDepth < 0) m_sceneDepth = 0;
  return m_sceneDepth == 0 ? EndSceneBase() : 0;
}

// Puts a freshly created or reset device into the library's initial state
// and captures the defaults the device reports. The device's answers are
// not tested: the set-up always succeeds.
bool Render3D::CreateFromDD(CDisplay* display, int width, int height) {
  m_usingFrontBuffer = true;
  m_display = display;
  m_width = width == 0 ? 1 : width;
  m_height = height;

  std::fill(std::begin(m_defaultRenderStates), std::end(m_defaultRenderStates), 0xFFFFFFFF);
  std::fill(std::begin(m_defaultStageStates), std::end(m_defaultStageStates), 0xFFFFFFFF);
  const int renderStates = IsHardwarePath() ? kHardwareRenderStates : kSoftwareRenderStates;
  for (int state = 0; state < renderStates; ++state)
    GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &m_defaultRenderStates[state]);
  for (int stage = 0; stage < kStages; ++stage)
    for (int type = 0; type < kStageStates; ++type)
      GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                           &m_defaultStageStates[stage * kStageStates + type]);

  SetProjection(m_nearPlane, m_farPlane, m_fieldOfView);
  m_transformIndex[TransformCacheSlot(D3DTS_PROJECTION)] = -1;
  SetTransform(D3DTS_PROJECTION, kProjectionMatrixIndex);
  SendRegisteredTransform(D3DTS_VIEW, kViewMatrixIndex);
  SetRenderState(D3DRS_AMBIENT, AmbientStateValue(m_ambient));

  D3DVIEWPORT8 viewport{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
  SetViewport(&viewport);
  CD3DLight sun = SunLight(m_sunDirection);
  SetLight(0, &sun);
  LightEnable(0, true);
  SetRenderState(D3DRS_LIGHTING, 1);

  m_screen = ScreenMatrix(m_width, m_height);
  Clear(nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  Present(nullptr, nullptr, nullptr, nullptr);

  GetDeviceCaps(m_caps);
  DWORD vendorId = 0, deviceId = 0;
  auto adapterIds = GetDisplayLink().adapterIds;
  if (!adapterIds || !adapterIds(m_display, &vendorId, &deviceId)) vendorId = deviceId = 0;
  if (vendorId == kNoBumpMapVendor) m_caps.TextureOpCaps &= ~kBumpEnvMapOps;
  CreateStateBlock(D3DSBT_PIXELSTATE, &m_pixelStateBlock);
  CreateStateBlock(D3DSBT_VERTEXSTATE, &m_vertexStateBlock);
  m_zBiasDisabled = vendorId == kNoZBiasVendor && deviceId == kNoZBiasDevice;
  return true;
}
