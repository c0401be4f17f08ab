// An OpenGL 3.3 core context: headless through EGL (a surfaceless display,
// or a pbuffer where the driver has no surfaceless one), or on an SDL2
// window. The context is made current when created and stays current on the
// creating thread.
#pragma once
#include <memory>
#include <string>

namespace gfx::gl {

class GlContext {
 public:
  virtual ~GlContext() = default;
  // Null with the reason when no such context can be made.
  static std::unique_ptr<GlContext> CreateHeadless(std::string& error);
  // window is an SDL_Window*; the context draws into its default framebuffer.
  static std::unique_ptr<GlContext> CreateForWindow(void* sdlWindow, std::string& error);

  virtual void MakeCurrent() = 0;
  // False once the driver reports the context lost (a reset), or it was
  // marked so for a test.
  virtual bool Alive() = 0;
  void SimulateLoss() { lost_ = true; }
  // Shows the default framebuffer (windows); nothing when headless.
  virtual void Swap() = 0;
  virtual bool HasWindow() const = 0;
  virtual void WindowSize(int& width, int& height) = 0;

  bool HasExtension(const char* name) const;
  std::string Renderer() const;
  std::string Vendor() const;

 protected:
  bool lost_ = false;
  bool CheckVersion(std::string& error);
};

}  // namespace gfx::gl
