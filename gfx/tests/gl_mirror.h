// The OpenGL device drawing beside the reference device in the visual
// tests, and the comparison of their frames.
//
// Tolerances: a channel may differ by at most 2 (of 255) on at least 99.5 %
// of the pixels (edges and rounding of interpolated values differ between
// rasterisers); where the reference frame is flat (a pixel and its eight
// neighbours of one colour) the GL frame may differ by at most 1, the
// rounding of a value that falls exactly half way between two bytes (an even
// mix of two mip levels, say), which GL's fixed-point filters round either way.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gfx/core/ref_device.h"
#include "gfx/gl/gl_backend.h"

namespace gfx::testing {

inline bool GlMirrorRequested() {
  const char* v = std::getenv("GREENHOLLOW_TEST_GL_MIRROR");
  return v && std::string(v) == "1";
}

// Replaces device with a reference device whose every call the GL device
// draws as well; null (and why) when no GL context can be made.
inline std::shared_ptr<gl::GlBackend> MakeMirroredDevice(const RefAdapter& adapter, D3DPRESENT_PARAMETERS& params,
                                                         ComPtr<IDirect3DDevice8>& device, std::string& reason) {
  // Mesa's software rasteriser, headless, in tests and CI.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto backend = gl::GlBackend::Create(nullptr, true, reason);
  if (!backend) return nullptr;
  device.Reset();
  auto made = RefDevice::Create(adapter, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, params, backend,
                                true);
  if (!made) {
    reason = "the mirrored device could not be made";
    return nullptr;
  }
  // The test's state starts as a fresh device's: the same as the one replaced.
  device = ComPtr<IDirect3DDevice8>(made);
  return backend;
}

inline int ChannelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

inline void ExpectFramesAgree(gl::GlBackend& backend, RefSurface& reference) {
  std::vector<uint32_t> gl = backend.ReadPixels(reference);
  int w = static_cast<int>(reference.Width()), h = static_cast<int>(reference.Height());
  size_t close = 0, flatMismatches = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t r = reference.PixelAt(x, y), g = gl[static_cast<size_t>(y) * w + x];
      int d = ChannelDifference(r, g);
      if (d <= 2) ++close;
      bool flat = x > 0 && y > 0 && x + 1 < w && y + 1 < h;
      for (int dy = -1; flat && dy <= 1; ++dy)
        for (int dx = -1; flat && dx <= 1; ++dx) flat = reference.PixelAt(x + dx, y + dy) == r;
      if ((flat && d > 1) || d > 2) {
        if (flat && d > 1) ++flatMismatches;
        if (first.empty()) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d): reference %08X, OpenGL %08X", x, y, r, g);
          first = text;
        }
      }
    }
  double share = static_cast<double>(close) / (static_cast<double>(w) * h);
  EXPECT_GE(share, 0.995) << "OpenGL frame differs from the reference frame; first at " << first;
  EXPECT_EQ(flatMismatches, 0u) << "flat areas differ; first difference at " << first;
  EXPECT_EQ(backend.LastError(), "") << "a program did not build";
}

}  // namespace gfx::testing
