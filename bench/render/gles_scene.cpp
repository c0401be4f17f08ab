/*
 * Create builds the whole OpenGL ES pipeline once: a display and context without a window, a
 * framebuffer object to draw into, then the texture, shaders and vertices. DrawFrame binds nothing
 * itself and relies on what Create left bound and enabled, so the context must stay current on the
 * calling thread between them. When a step fails, Create returns null and the destructor releases
 * what had been made.
 */
#include "bench/render/gles_scene.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <vector>

namespace bench_render {

// The defaults mark what does not exist yet, which tells the destructor how far Create got.
// vertexCount counts vertices, so 400 triangles make it 1200.
struct GlesRenderer::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, colour = 0, depth = 0, texture = 0, program = 0, buffer = 0;
  GLsizei vertexCount = 0;
};

namespace {

// 320 and 240 are half of kWidth and kHeight and must change with them. Pixel column 0 lands at
// 0.5 / 320 - 1 = -0.9984, half a pixel inside the left edge; y is negated because clip space
// points up.
const char* kVertexShader = R"(
attribute vec4 position;
attribute vec4 colour;
attribute vec2 coord;
varying vec4 vColour;
varying vec2 vCoord;
void main() {
  // Screen pixels (centres on whole numbers) to clip space; depth 0..1 to -1..1.
  gl_Position = vec4((position.x + 0.5) / 320.0 - 1.0, 1.0 - (position.y + 0.5) / 240.0, position.z * 2.0 - 1.0, 1.0);
  vColour = colour;
  vCoord = coord;
}
)";

// Alpha is multiplied too: a texel's 0xC0 and a vertex's 0x80 give 0.753 * 0.502 = 0.378 for the
// blend.
const char* kFragmentShader = R"(
precision mediump float;
uniform sampler2D image;
varying vec4 vColour;
varying vec2 vCoord;
void main() { gl_FragColor = texture2D(image, vCoord) * vColour; }
)";

// A shader name comes back even when compilation fails; the caller learns of the failure from the
// log text put in `error`.
GLuint Compile(GLenum type, const char* source, std::string& error) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = log;
  }
  return shader;
}

}  // namespace

std::unique_ptr<GlesRenderer> GlesRenderer::Create(const Scene& scene, std::string& error) {
  // Mesa's software rasteriser, without a window system.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  // The last argument 0 keeps a value already in the environment. These must be set before the
  // first EGL call, when the driver is chosen.
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::unique_ptr<GlesRenderer> r(new GlesRenderer());
  r->state_ = std::make_unique<State>();
  State& s = *r->state_;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay) s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (s.display == EGL_NO_DISPLAY) s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, nullptr, nullptr)) {
    error = "no EGL display";
    return nullptr;
  }
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  eglBindAPI(EGL_OPENGL_ES_API);
  if (!eglChooseConfig(s.display, configAttributes, &config, 1, &configs) || configs == 0) {
    // Surfaceless displays may offer configurations without surface types.
    const EGLint anyAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    if (!eglChooseConfig(s.display, anyAttributes, &config, 1, &configs) || configs == 0) {
      error = "no EGL configuration for OpenGL ES 2";
      return nullptr;
    }
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
  // With no surface bound there is no default framebuffer to draw on, hence the framebuffer object
  // below.
  if (s.context == EGL_NO_CONTEXT || !eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) {
    error = "no surfaceless OpenGL ES 2 context";
    return nullptr;
  }

  glGenFramebuffers(1, &s.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glGenRenderbuffers(1, &s.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, s.colour);
  // Core ES 2 has only 16-bit colour renderbuffers; the OES format gives 8 bits a channel.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colour);
  glGenRenderbuffers(1, &s.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "incomplete framebuffer";
    return nullptr;
  }

  std::vector<uint8_t> rgba;
  // Texels are 0xAARRGGBB and GL_RGBA wants red first, so 0xC0406080 becomes the bytes 40 60 80
  // C0.
  for (uint32_t c : scene.texels)
    for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(c >> shift));
  glGenTextures(1, &s.texture);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // The default minifying filter needs mipmaps, and with level 0 alone the texture would count as
  // incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
  // `error` must be empty when Create is called, since text in it here is taken as a compile
  // failure.
  if (!error.empty()) return nullptr;
  s.program = glCreateProgram();
  glAttachShader(s.program, vs);
  glAttachShader(s.program, fs);
  // Attribute locations take effect at the next link, so they are bound before it; they match the
  // indices given to glVertexAttribPointer.
  glBindAttribLocation(s.program, 0, "position");
  glBindAttribLocation(s.program, 1, "colour");
  glBindAttribLocation(s.program, 2, "coord");
  glLinkProgram(s.program);
  glUseProgram(s.program);
  glUniform1i(glGetUniformLocation(s.program, "image"), 0);

  // Colours go as bytes in the order blue, green, red, alpha; swapped to
  // red first for the attribute.
  std::vector<SceneVertex> vertices = scene.vertices;
  for (SceneVertex& v : vertices) {
    uint32_t c = v.colour;
    // Alpha and green stay while red and blue change places: 0x80112233 becomes 0x80332211, stored
    // on a little-endian machine as 11 22 33 80.
    v.colour = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
  }
  glGenBuffers(1, &s.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SceneVertex)), vertices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = sizeof(SceneVertex);
  // The pointers are byte offsets into the buffer bound at this moment. rhw is skipped, as the
  // shader sets w to 1 itself.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, x)));
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, colour)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, u)));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
  s.vertexCount = static_cast<GLsizei>(vertices.size());

  glViewport(0, 0, kWidth, kHeight);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // GL keeps an error until it is read, so one check covers all the calls above, including
  // glUseProgram on a program that failed to link.
  if (glGetError() != GL_NO_ERROR) {
    error = "OpenGL ES set-up failed";
    return nullptr;
  }
  return r;
}

GlesRenderer::~GlesRenderer() {
  if (!state_ || state_->display == EGL_NO_DISPLAY) return;
  if (state_->context != EGL_NO_CONTEXT) {
    // A context that is still current is only marked for deletion, so it is released first. Its GL
    // objects go with it, as it shares them with no other context.
    eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(state_->display, state_->context);
  }
  eglTerminate(state_->display);
}

void GlesRenderer::DrawFrame() {
  glClearColor(0, 0, 0, 1);
  glClearDepthf(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, state_->vertexCount);
  // Without this the call could return with the work still queued, and a timing would miss the
  // rasterising.
  glFinish();
}

std::string GlesRenderer::Name() const {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "unknown";
}

}  // namespace bench_render
