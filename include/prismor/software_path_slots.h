// The renderer slots that the software path (DirectDraw 7 / Direct3D 7)
// cannot perform: every shader slot but SetVertexShader, the two
// render-target slots and CaptureStateBlock. Each answers E_FAIL and
// changes nothing. The software renderer derives from
// SoftwarePathUnsupported<Render3D> to take them all at once.
#pragma once
#include "prismor/render3d.h"

template <class Base>
class SoftwarePathUnsupported : public Base {
 public:
  using Base::Base;

  HRESULT CreateVertexShader(const DWORD*, const DWORD*, DWORD*, DWORD) override { return platform::E_FAIL; }
  HRESULT CreatePixelShader(const DWORD*, DWORD*) override { return platform::E_FAIL; }
  HRESULT GetVertexShader(DWORD*) override { return platform::E_FAIL; }
  HRESULT DeleteVertexShader(DWORD) override { return platform::E_FAIL; }
  HRESULT SetVertexShaderConstant(DWORD, const void*, DWORD) override { return platform::E_FAIL; }
  HRESULT GetVertexShaderConstant(DWORD, void*, DWORD) override { return platform::E_FAIL; }
  HRESULT GetVertexShaderDeclaration(DWORD, void*, DWORD*) override { return platform::E_FAIL; }
  HRESULT GetVertexShaderFunction(DWORD, void*, DWORD*) override { return platform::E_FAIL; }
  HRESULT SetPixelShader(DWORD) override { return platform::E_FAIL; }
  HRESULT GetPixelShader(DWORD*) override { return platform::E_FAIL; }
  HRESULT DeletePixelShader(DWORD) override { return platform::E_FAIL; }
  HRESULT SetPixelShaderConstant(DWORD, const void*, DWORD) override { return platform::E_FAIL; }
  HRESULT GetPixelShaderConstant(DWORD, void*, DWORD) override { return platform::E_FAIL; }
  HRESULT GetPixelShaderFunction(DWORD, void*, DWORD*) override { return platform::E_FAIL; }
  HRESULT SetRenderTarget(CDirectDrawSurface*, CDirectDrawSurface*) override { return platform::E_FAIL; }
  HRESULT GetRenderTarget(CDirectDrawSurface&) override { return platform::E_FAIL; }
  HRESULT CaptureStateBlock(DWORD) override { return platform::E_FAIL; }
};
