/*
 * Decides which graphics device to create. The environment override is read on every call and wins
 * over both the fresh choice and the stored preference. That preference is atomic, so one thread
 * may set it while another reads it.
 */
#include "gfx/gl/device_choice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gfx/gl/gl_context.h"

namespace gfx {

namespace {
std::atomic<GfxDevice> preferred{GfxDevice::kReference};
}

std::optional<GfxDevice> GfxDeviceOverride() {
  const char* v = std::getenv("GREENHOLLOW_GFX");
  if (!v) return std::nullopt;
  if (std::strcmp(v, "reference") == 0) return GfxDevice::kReference;
  if (std::strcmp(v, "opengl") == 0) return GfxDevice::kOpenGl;
  return std::nullopt;
}

bool CanMakeGlContext(std::string* reason) {
  static std::once_flag once;
  static bool possible = false;
  static std::string why;
  // The probe runs once per process and its result is kept; the context itself is dropped at once.
  std::call_once(once, [] { possible = gl::GlContext::CreateHeadless(why) != nullptr; });
  if (reason) *reason = why;
  return possible;
}

GfxDevice ChooseGfxDevice(bool adapterFit) {
  if (auto forced = GfxDeviceOverride()) return *forced;
  return adapterFit && CanMakeGlContext() ? GfxDevice::kOpenGl : GfxDevice::kReference;
}

void SetPreferredGfxDevice(GfxDevice device) { preferred = device; }

GfxDevice PreferredGfxDevice() {
  if (auto forced = GfxDeviceOverride()) return *forced;
  return preferred;
}

}  // namespace gfx
