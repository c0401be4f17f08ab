/*
 * Makes the OpenGL 3.3 core contexts that drawing runs in, either headless through EGL or on a
 * caller's SDL window. Each factory function builds one of two hidden classes, runs its Make step
 * and hands out the context only if every stage passed; otherwise the caller gets null and a
 * reason in the error string. Make leaves the context current, because the shared version check at
 * its end already issues GL calls. The queries for extensions, renderer and vendor likewise read
 * whichever context is current on the calling thread.
 */
#include "gfx/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "gfx/gl/gl_api.h"

namespace gfx::gl {

namespace {

class EglContext : public GlContext {
 public:
  // Also runs after a Make that stopped halfway, so each handle is tested before it is released.
  // The context is unbound first, since EGL puts off destroying one that is still current.
  ~EglContext() override {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    // The display stays initialised: other contexts of the process may share it.
  }

  bool Make(std::string& error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Mesa's surfaceless platform needs no X or Wayland server. Where the entry point is absent or
    // gives no display, the default display is tried instead.
    if (getPlatformDisplay)
      display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      error = "no EGL display";
      // Makes the destructor return early, so it makes no EGL calls on a display that failed to
      // initialise.
      display_ = EGL_NO_DISPLAY;
      return false;
    }
    // EGL's current API starts as OpenGL ES, so this has to come before eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
      error = "EGL has no desktop OpenGL";
      return false;
    }
    const char* extensions = eglQueryString(display_, EGL_EXTENSIONS);
    bool surfaceless = extensions && std::strstr(extensions, "EGL_KHR_surfaceless_context");
    // The surface type is spelled out even when it is 0, meaning no demand, because leaving it out
    // makes EGL ask for window-capable configurations.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                       surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no match still counts as success in EGL, hence the separate test of count.
    if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count == 0) {
      error = "no EGL configuration for desktop OpenGL";
      return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) {
      error = "the driver makes no OpenGL 3.3 core context";
      return false;
    }
    // Without surfaceless support a context needs some surface to become current, so a 1x1 pbuffer
    // serves. Otherwise surface_ stays EGL_NO_SURFACE, which MakeCurrent passes on as it is.
    if (!surfaceless) {
      const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      surface_ = eglCreatePbufferSurface(display_, config, pbuffer);
      if (surface_ == EGL_NO_SURFACE) {
        error = "no EGL pbuffer";
        return false;
      }
    }
    if (!MakeCurrent()) {
      // eglGetError reports on the latest EGL call only, so no other may come between MakeCurrent
      // and this.
      error = eglGetError() == EGL_BAD_ACCESS ? "the EGL context cannot be made current: another window system's "
                                                "OpenGL context is current on this thread"
                                              : "the EGL context cannot be made current";
      return false;
    }
    return CheckVersion(error);
  }

  bool MakeCurrent() override { return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE; }
  void Swap() override {}
  bool HasWindow() const override { return false; }
  void WindowSize(int& width, int& height) override { width = height = 0; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

class SdlContext : public GlContext {
 public:
  // The window is borrowed: it is never destroyed here and must outlive this object.
  explicit SdlContext(SDL_Window* window) : window_(window) {}
  ~SdlContext() override {
    if (context_) SDL_GL_DeleteContext(context_);
  }
  bool Make(std::string& error) {
    // SDL reads these attributes when it creates the context, so setting them later would have no
    // effect on it.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      error = std::string("no OpenGL context on the window: ") + SDL_GetError();
      return false;
    }
    if (!MakeCurrent()) {
      error = std::string("the window's OpenGL context cannot be made current: ") + SDL_GetError();
      return false;
    }
    return CheckVersion(error);
  }
  bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void Swap() override { SDL_GL_SwapWindow(window_); }
  bool HasWindow() const override { return true; }
  void WindowSize(int& width, int& height) override { SDL_GL_GetDrawableSize(window_, &width, &height); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_ = nullptr;
};

}  // namespace

bool GlContext::CheckVersion(std::string& error) {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Packs the version into one number: 3.2 gives 32 and is refused, 4.6 gives 46 and passes. If
  // the queries fail, the zeros they started with remain and are refused too.
  if (major * 10 + minor < 33) {
    error = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is below 3.3";
    return false;
  }
  // glGetGraphicsResetStatus is core from OpenGL 4.5, so Alive calls it only from there on.
  resetStatus_ = major * 10 + minor >= 45;
  return true;
}

bool GlContext::Alive() {
  // A true result also leaves this context current. Below 4.5, being able to make it current is
  // the whole test.
  if (lost_ || !MakeCurrent()) return false;
  return !resetStatus_ || glGetGraphicsResetStatus() == GL_NO_ERROR;
}

bool GlContext::HasExtension(const char* name) const {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  // A core profile has no single extension string, so the names are fetched by index and compared
  // whole.
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}

std::string GlContext::Renderer() const {
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Building a std::string from a null pointer is undefined, so a failed query becomes an empty
  // name.
  return r ? r : "";
}

std::string GlContext::Vendor() const {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  return v ? v : "";
}

std::unique_ptr<GlContext> GlContext::CreateHeadless(std::string& error) {
  auto context = std::make_unique<EglContext>();
  // On failure the half-built context is destroyed here, while error keeps the reason.
  if (!context->Make(error)) return nullptr;
  return context;
}

std::unique_ptr<GlContext> GlContext::CreateForWindow(void* sdlWindow, std::string& error) {
  if (!sdlWindow) {
    error = "no window";
    return nullptr;
  }
  auto context = std::make_unique<SdlContext>(static_cast<SDL_Window*>(sdlWindow));
  if (!context->Make(error)) return nullptr;
  return context;
}

}  // namespace gfx::gl
