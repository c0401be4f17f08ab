/*
 * Draws textured quads in screen space and leaves the device's states as they were. Draw reduces
 * its scaling, rotation and translation to one matrix and passes it to DrawTransform, which
 * transforms the corners on the CPU and issues the draw call. Begin captures the current states in
 * a state block and then sets the sprite's own; End applies the block. begun_ links them: it
 * rejects unpaired calls and tells DrawTransform whether it must call both itself.
 */
#include "gfx/d3dx/d3dx_sprite.h"

#include <cmath>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/d3dx/sprite_states.h"

namespace gfx {

namespace {

// The member order and the 28-byte size must match kSpriteFvf, since the array goes to
// DrawPrimitiveUP as it is.
struct SpriteVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class Sprite : public RefCountedImpl<ID3DXSprite> {
 public:
  explicit Sprite(IDirect3DDevice8* device) : device_(ComPtr<IDirect3DDevice8>::Share(device)) {}
  ~Sprite() override {
    if (savedStates_) device_->DeleteStateBlock(savedStates_);
  }

  HRESULT GetDevice(IDirect3DDevice8** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = ComPtr<IDirect3DDevice8>(device_).Detach();
    return D3D_OK;
  }

  HRESULT Begin() override {
    if (begun_) return D3DERR_INVALIDCALL;
    // The capture must come before SetSpriteStates, or End would restore the sprite's states
    // instead of the device's.
    HRESULT hr = SaveStates();
    if (FAILED(hr)) return hr;
    SetSpriteStates();
    begun_ = true;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    // Cleared before the restore, so that a failed restore does not block the next Begin.
    begun_ = false;
    return RestoreStates();
  }

  HRESULT Draw(IDirect3DTexture8* texture, const RECT* source, const D3DXVECTOR2* scaling,
               const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
               D3DCOLOR colour) override {
    // Scale, then turn about the centre, then move: a row-vector matrix
    // S x T(-c) x R x T(c) x T(t).
    D3DXMATRIX m, step;
    D3DXMatrixScaling(&m, scaling ? scaling->x : 1.0f, scaling ? scaling->y : 1.0f, 1.0f);
    // Without rotation the two centre translations would cancel, so they are skipped. A quarter
    // turn about (16, 16) takes corner (0, 0) to (-16, -16), then (16, -16), then (32, 0).
    if (rotation != 0.0f) {
      float cx = rotationCentre ? rotationCentre->x : 0.0f, cy = rotationCentre ? rotationCentre->y : 0.0f;
      D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&step, -cx, -cy, 0));
      D3DXMatrixMultiply(&m, &m, D3DXMatrixRotationZ(&step, rotation));
      D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&step, cx, cy, 0));
    }
    if (translation) D3DXMatrixMultiply(&m, &m, D3DXMatrixTranslation(&step, translation->x, translation->y, 0));
    return DrawTransform(texture, source, &m, colour);
  }

  HRESULT DrawTransform(IDirect3DTexture8* texture, const RECT* source, const D3DXMATRIX* transform,
                        D3DCOLOR colour) override {
    if (!texture || !transform) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    RECT r = source ? *source : RECT{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    float tw = static_cast<float>(desc.Width), th = static_cast<float>(desc.Height);
    float u0 = static_cast<float>(r.left) / tw, u1 = static_cast<float>(r.right) / tw;
    float v0 = static_cast<float>(r.top) / th, v1 = static_cast<float>(r.bottom) / th;
    // The corners are in triangle strip order: top left, top right, bottom left, bottom right. For
    // columns 16 to 48 of a 64-texel texture, w is 32 and u runs from 0.25 to 0.75.
    const float corners[4][4] = {{0, 0, u0, v0}, {w, 0, u1, v0}, {0, h, u0, v1}, {w, h, u1, v1}};
    SpriteVertex quad[4];
    const D3DXMATRIX& m = *transform;
    for (int i = 0; i < 4; ++i) {
      float x = corners[i][0], y = corners[i][1];
      // Pixel centres lie on whole coordinates and texel centres halfway:
      // half a pixel up and left maps texels onto pixels one to one.
      quad[i] = {x * m(0, 0) + y * m(1, 0) + m(3, 0) - 0.5f, x * m(0, 1) + y * m(1, 1) + m(3, 1) - 0.5f, 0.0f, 1.0f,
                 colour, corners[i][2], corners[i][3]};
    }
    bool implicit = !begun_;
    if (implicit && FAILED(hr = Begin())) return hr;
    device_->SetTexture(0, texture);
    device_->SetVertexShader(kSpriteFvf);
    hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpriteVertex));
    // End runs even when the draw failed, so the device gets its states back; the draw's error
    // then takes precedence over that of End.
    if (implicit) {
      HRESULT ended = End();
      if (SUCCEEDED(hr)) hr = ended;
    }
    return hr;
  }

  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }

 private:
  // Records every state the sprite changes, with its current value.
  HRESULT SaveStates() {
    // The block is recorded once and only captured again on later calls. Between BeginStateBlock
    // and EndStateBlock the calls are recorded, not applied, and their values don't matter: they
    // name the states, whose current values CaptureStateBlock then fetches. A state newly set in
    // DrawTransform must be added here too, or End will not restore it.
    if (savedStates_) {
      return device_->CaptureStateBlock(savedStates_);
    }
    HRESULT hr = device_->BeginStateBlock();
    if (FAILED(hr)) return hr;
    SetSpriteStates();
    device_->SetTexture(0, nullptr);
    device_->SetVertexShader(kSpriteFvf);
    hr = device_->EndStateBlock(&savedStates_);
    if (FAILED(hr)) return hr;
    return device_->CaptureStateBlock(savedStates_);
  }

  HRESULT RestoreStates() { return device_->ApplyStateBlock(savedStates_); }

  void SetSpriteStates() { gfx::SetSpriteStates(device_.Get(), FALSE); }

  ComPtr<IDirect3DDevice8> device_;
  DWORD savedStates_ = 0;
  bool begun_ = false;
};

}  // namespace

// No state block is made here; the first Begin, explicit or from a draw, creates it.
HRESULT D3DXCreateSprite(IDirect3DDevice8* device, ID3DXSprite** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = ComPtr<Sprite>::Adopt(new Sprite(device)).Detach();
  return D3D_OK;
}

}  // namespace gfx
