/*
 * Calls the shader, render target and state block slots of a fake renderer wrapped in
 * SoftwarePathUnsupported and expects them to fail with one code. The wrapper has to answer by
 * itself: the fake logs the calls that reach it, and that log must stay empty. SetVertexShader is
 * let through at the end, which also proves that the log works.
 */
#include "prismor/software_path_slots.h"

#include <gtest/gtest.h>

#include "render/tests/fake_renderer.h"

namespace {

using prismor_test::FakeRenderer;

TEST(SoftwarePathSlots, UnsupportedSlotsFailWithoutReachingTheDevice) {
  SoftwarePathUnsupported<FakeRenderer> r;
  // The calls go through the base class so that only real overrides count. A wrapper method with a
  // different signature would leave the fake's version in place.
  Render3D& base = r;
  const HRESULT kFail = static_cast<HRESULT>(0x80004005);
  // The starting values are not zero, so even a slot that cleared its output before failing would
  // be noticed.
  DWORD handle = 7, size = 4, data[4] = {1, 2, 3, 4};
  const DWORD tokens[] = {0xFFFFFFFF};
  prismor_test::FakeSurface surface;
  CDirectDrawSurface* none = nullptr;
  EXPECT_EQ(base.CreateVertexShader(tokens, tokens, &handle, 0), kFail);
  EXPECT_EQ(base.CreatePixelShader(tokens, &handle), kFail);
  EXPECT_EQ(base.GetVertexShader(&handle), kFail);
  EXPECT_EQ(base.DeleteVertexShader(1), kFail);
  EXPECT_EQ(base.SetVertexShaderConstant(0, data, 1), kFail);
  EXPECT_EQ(base.GetVertexShaderConstant(0, data, 1), kFail);
  EXPECT_EQ(base.GetVertexShaderDeclaration(1, data, &size), kFail);
  EXPECT_EQ(base.GetVertexShaderFunction(1, data, &size), kFail);
  EXPECT_EQ(base.SetPixelShader(1), kFail);
  EXPECT_EQ(base.GetPixelShader(&handle), kFail);
  EXPECT_EQ(base.DeletePixelShader(1), kFail);
  EXPECT_EQ(base.SetPixelShaderConstant(0, data, 1), kFail);
  EXPECT_EQ(base.GetPixelShaderConstant(0, data, 1), kFail);
  EXPECT_EQ(base.GetPixelShaderFunction(1, data, &size), kFail);
  EXPECT_EQ(base.SetRenderTarget(none, none), kFail);
  EXPECT_EQ(base.GetRenderTarget(surface), kFail);
  EXPECT_EQ(base.CaptureStateBlock(1), kFail);
  // Nothing was written and no device call was made.
  EXPECT_EQ(handle, 7u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(data[0], 1u);
  EXPECT_TRUE(r.calls.empty());
  // SetVertexShader stays with the device.
  EXPECT_EQ(base.SetVertexShader(0x142), 0);
  EXPECT_EQ(r.calls, std::vector<std::string>{"SetVertexShader"});
}

}  // namespace
