// The camera, the projection, the letter-box mode, the cached transforms and
// the conversions from world to screen coordinates.
#include <cmath>
#include <numbers>

#include "gfx/d3dx/d3dx_math.h"
#include "outside/utils/utils_math.h"
#include "prismor/render3d.h"

using namespace gfx;

namespace {

// D3DXVec3TransformCoord divides by w, so a matrix that includes a projection gives finished,
// perspective-divided coordinates.
D3DXVECTOR3 Transformed(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

// a x b x c: a applies first.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b, const D3DXMATRIX& c) {
  D3DXMATRIX ab, abc;
  D3DXMatrixMultiply(&ab, &a, &b);
  return *D3DXMatrixMultiply(&abc, &ab, &c);
}

}  // namespace

// Maps the projected range -1 to 1 onto pixels with y pointing down. At 640x480, (-1, 1) lands on
// (0, 0) and (1, -1) on (640, 480); z passes through unchanged.
D3DXMATRIX Render3D::ScreenMatrix(int width, int height) {
  D3DXMATRIX screen;
  D3DXMatrixIdentity(&screen);
  screen(0, 0) = width / 2.0f;
  screen(1, 1) = -height / 2.0f;
  screen(3, 0) = width / 2.0f;
  screen(3, 1) = height / 2.0f;
  return screen;
}

// Sends without comparing the cache, because m_view and m_projection are rewritten in place under
// the same index and SetTransform would take them for unchanged. With no display the slot stays at
// -1, so a later SetTransform by index still goes through.
void Render3D::SendRegisteredTransform(D3DTRANSFORMSTATETYPE type, int registryIndex) {
  const int slot = TransformCacheSlot(type);
  if (slot >= 0) m_transformIndex[slot] = -1;
  if (!m_display) return;
  if (slot >= 0) m_transformIndex[slot] = registryIndex;
  SetTransformBase(type, RegisteredMatrix(registryIndex));
}

void Render3D::SetViewer(const D3DXVECTOR3& direction, const D3DXVECTOR3& position, float roll) {
  m_position = position;
  m_direction = SafeNormalize(direction);
  const D3DXVECTOR3 up(0, 1, 0);
  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXMATRIX turn;
  // Near the vertical the direction is almost parallel to up, and a look-at matrix has no stable
  // sideways axis there. The limit of -0.98 takes in directions within about 11 degrees of
  // straight down.
  if (m_direction.y >= -0.98f) {
    D3DXVECTOR3 ahead(m_direction.x * 100, m_direction.y * 100, m_direction.z * 100);
    D3DXVECTOR3 at(position.x + ahead.x, position.y + ahead.y, position.z + ahead.z);
    D3DXMatrixLookAtLH(&m_view, &position, &at, &up);
    // With the eye at the origin this matrix holds the rotation alone; it has to receive the same
    // turns as m_view.
    D3DXMatrixLookAtLH(&m_nonTranslatedView, &origin, &ahead, &up);
  } else {
    // Looking almost straight down: look along +z and tip the view by a quarter turn.
    D3DXVECTOR3 at(position.x, position.y, position.z + 100);
    D3DXVECTOR3 ahead(0, 0, 100);
    D3DXMatrixRotationX(&turn, std::numbers::pi_v<float> / 2);
    D3DXMatrixLookAtLH(&m_view, &position, &at, &up);
    D3DXMatrixMultiply(&m_view, &m_view, &turn);
    D3DXMatrixLookAtLH(&m_nonTranslatedView, &origin, &ahead, &up);
    D3DXMatrixMultiply(&m_nonTranslatedView, &m_nonTranslatedView, &turn);
  }
  D3DXMatrixRotationZ(&turn, -roll);
  D3DXMatrixMultiply(&m_view, &m_view, &turn);
  D3DXMatrixMultiply(&m_nonTranslatedView, &m_nonTranslatedView, &turn);

  SendRegisteredTransform(D3DTS_VIEW, kViewMatrixIndex);
  m_pitch = 6.2831855f - Angle360(direction.y, direction.z);
  m_heading = VectorToAngleY(direction);
}

// The planes and the angle are kept so that SetFOV and CreateFromDD can build the matrix again.
// The aspect ratio is read from m_width and m_height at the time of the call, so a later change of
// size needs another call.
void Render3D::SetProjection(float nearPlane, float farPlane, float fieldOfView) {
  m_nearPlane = nearPlane;
  m_farPlane = farPlane;
  m_fieldOfView = fieldOfView;
  D3DXMatrixPerspectiveFovLH(&m_projection, fieldOfView, static_cast<float>(m_width) / m_height, nearPlane,
                             farPlane);
  SendRegisteredTransform(D3DTS_PROJECTION, kProjectionMatrixIndex);
}

// The stored planes and field of view keep their values, so the next SetFOV replaces this matrix
// with one built from them.
void Render3D::SetProjectionMatrix(const D3DXMATRIX& matrix) {
  m_projection = matrix;
  SendRegisteredTransform(D3DTS_PROJECTION, kProjectionMatrixIndex);
}

HRESULT Render3D::SetFOV(float fieldOfView) {
  SetProjection(m_nearPlane, m_farPlane, fieldOfView);
  return 0;
}

// Fits a picture of the ratio across:down to the full screen width and centres it vertically. For
// 16:9 on 1280x1024 the height is 720 and the top edge is at 152. Ratios taller than wide are
// refused.
HRESULT Render3D::SetHDTVMode(int across, int down) {
  if (across < down || down <= 0) return platform::E_FAIL;
  const RECT screen = FullScreenRect();
  Clear(nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  const int screenHeight = screen.bottom - screen.top;
  const int h = static_cast<int>(static_cast<double>(screen.right - screen.left) * down / across + 0.5);
  m_height = h;
  // A picture taller than the screen starts at 0 and has its viewport cut to the screen: 4:3 on
  // 1280x720 gives h = 960 but a viewport height of 720.
  const int y = std::max(0, (screenHeight - h) / 2);
  D3DVIEWPORT8 viewport{0, static_cast<DWORD>(y), static_cast<DWORD>(m_width),
                        static_cast<DWORD>(std::min(h, screenHeight)), 0.0f, 1.0f};
  SetViewport(&viewport);
  return 0;
}

// Skips the device when the slot already holds this index. A registered matrix whose contents have
// changed is therefore not sent again from here; SendRegisteredTransform does that.
HRESULT Render3D::SetTransform(D3DTRANSFORMSTATETYPE type, int registryIndex) {
  D3DXMATRIX* matrix = RegisteredMatrix(registryIndex);
  if (!matrix) return D3DERR_INVALIDCALL;
  // Copied before the early returns, so TransformVertices sees the current world matrix even when
  // nothing is sent.
  if (type >= D3DTS_WORLD) m_world = *matrix;
  const int slot = TransformCacheSlot(type);
  if (!m_display) return 0;
  if (slot >= 0) {
    if (m_transformIndex[slot] == registryIndex) return 0;
    m_transformIndex[slot] = registryIndex;
  }
  return SetTransformBase(type, matrix);
}

HRESULT Render3D::SetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) {
  if (type >= D3DTS_WORLD && matrix) m_world = *matrix;
  const int slot = TransformCacheSlot(type);
  // The device now holds a matrix outside the registry, so the slot must not match the next
  // SetTransform by index.
  if (slot >= 0) m_transformIndex[slot] = -1;
  return SetTransformBase(type, matrix);
}

void Render3D::TransformVector(D3DXVECTOR3& v, D3DXMATRIX* m) { v = Transformed(v, *m); }

void Render3D::TransformVector(D3DXVECTOR3& v, int registryIndex) {
  if (D3DXMATRIX* m = RegisteredMatrix(registryIndex)) TransformVector(v, m);
}

// Writes sx, sy and sz and leaves the other fields of out to the caller. m_screen is already part
// of the product, so the results are pixels; a given world matrix is applied first.
void Render3D::TransformVertices(D3DVERTEX* in, D3DTLVERTEX* out, int count, D3DXMATRIX* world) {
  D3DXMATRIX m = Product(*RegisteredMatrix(kViewMatrixIndex), *RegisteredMatrix(kProjectionMatrixIndex), m_screen);
  if (world) D3DXMatrixMultiply(&m, world, &m);
  for (int i = 0; i < count; ++i) {
    D3DXVECTOR3 p = Transformed(D3DXVECTOR3(in[i].x, in[i].y, in[i].z), m);
    out[i].sx = p.x;
    out[i].sy = p.y;
    out[i].sz = p.z;
  }
}

// Here m ends at the projection, so the step to pixels is done by hand: at width 640, p.x = 0
// gives 320.
void Render3D::TransformVertices(D3DVERTEX* in, D3DTLVERTEX* out, int count, const D3DXMATRIX& m) {
  for (int i = 0; i < count; ++i) {
    D3DXVECTOR3 p = Transformed(D3DXVECTOR3(in[i].x, in[i].y, in[i].z), m);
    out[i].sx = (p.x + 1) * m_width * 0.5f;
    out[i].sy = (1 - p.y) * m_height * 0.5f;
    out[i].sz = p.z;
  }
}

bool Render3D::TransformVertices(unsigned long count, CD3DTransformData* data) {
  if (!data || !data->lpIn || !data->lpOut) return false;
  const D3DXMATRIX m = Product(m_world, m_view, m_projection);
  TransformVertices(static_cast<D3DVERTEX*>(data->lpIn), static_cast<D3DTLVERTEX*>(data->lpOut),
                    static_cast<int>(count), m);
  return false;
}

D3DXMATRIX Render3D::GetGlobalToScreen(int width, int height) {
  if (width == -1) width = m_width;
  if (height == -1) height = m_height;
  return Product(m_view, m_projection, ScreenMatrix(width, height));
}

void Render3D::GlobalToScreen(float x, float y, float z, float& sx, float& sy, float& sz, bool) {
  D3DXVECTOR3 p = Transformed(D3DXVECTOR3(x, y, z), m_viewProjScreen);
  sx = p.x;
  sy = p.y;
  sz = p.z;
}

void Render3D::GlobalToScreen(float x, float y, float z, float& sx, float& sy, bool unused) {
  float sz;
  GlobalToScreen(x, y, z, sx, sy, sz, unused);
}

// Transforming in place works because the inputs are passed on by value before the references are
// written.
void Render3D::GlobalToScreen(float& x, float& y, float& z, bool unused) { GlobalToScreen(x, y, z, x, y, z, unused); }

void Render3D::ScreenToGlobal(int, int, float&, float&, float&, bool) {}

void Render3D::ScreenToGlobal(int, int, int, float&, float&, float&, bool) {}

float Render3D::ViewHeight(float x, float y, float z) {
  D3DXVECTOR3 p = Transformed(D3DXVECTOR3(x, y, z), *RegisteredMatrix(kViewMatrixIndex));
  p = Transformed(p, *RegisteredMatrix(kProjectionMatrixIndex));
  return p.y - y;
}

unsigned short Render3D::GetZValue(int, int) { return 0; }

float Render3D::AngleToVector(float x, float z) { return Angle180(x - m_position.x, z - m_position.z) - m_heading; }

float Render3D::LocalizeDirection(float a, float b) { return Angle180(a, b) - m_heading; }

float Render3D::DistanceToPoint(float x, float y, float z) {
  const float dx = x - m_position.x, dy = y - m_position.y, dz = z - m_position.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
