// Which device the Direct3D object makes: the reference device (software,
// the fallback) or the OpenGL device. The environment variable
// GREENHOLLOW_GFX=reference|opengl overrides every other choice (tests,
// users with a broken driver).
#pragma once
#include <optional>
#include <string>

namespace gfx {

enum class GfxDevice { kReference, kOpenGl };

// The device GREENHOLLOW_GFX names; none when unset or not one of the two names.
std::optional<GfxDevice> GfxDeviceOverride();
// True when an OpenGL 3.3 core context can be made here (tried once, headless); reason says why not.
bool CanMakeGlContext(std::string* reason = nullptr);
// The display's decision: the override; else OpenGL when the adapter is fit
// for the hardware path and a context can be made; the reference device otherwise.
GfxDevice ChooseGfxDevice(bool adapterFit);
// What CreateDevice makes from now on (the override still wins). The
// reference device until the display sets its choice.
void SetPreferredGfxDevice(GfxDevice device);
GfxDevice PreferredGfxDevice();

}  // namespace gfx
