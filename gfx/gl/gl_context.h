// An OpenGL 3.3 core context: headless through EGL (a surfaceless display,
// or a pbuffer where the driver has no surfaceless one), or on an SDL2
// window. Its user makes it current before each piece of GL work: other
// contexts (another device's, SDL's) may have been current in between.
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

  // False when the context cannot be made current on this thread: no GL call
  // may follow then, it would go to whatever context is current instead. The
  // GL dispatch library refuses an EGL context while a context of another
  // window system API (GLX) is current on the thread, and the reverse.
  virtual bool MakeCurrent() = 0;
  // False once the driver reports the context lost (a reset), it cannot be
  // made current, or it was marked lost for a test. Makes it current.
  bool Alive();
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
  bool resetStatus_ = false;  // the driver answers whether a reset lost the context (OpenGL 4.5)
  bool CheckVersion(std::string& error);
};

}  // namespace gfx::gl
