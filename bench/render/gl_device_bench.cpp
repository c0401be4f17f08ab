// The OpenGL device (Mesa's llvmpipe, headless) beside the reference device
// on the benchmark scene, frames per second of each in the same run; and the
// cost of one small draw call through the OpenGL device against bare GL
// calls drawing the same triangles. The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/render/render_scene.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/d3d8/d3d8.h"
#include "gfx/gl/gl_api.h"
#include "gfx/gl/gl_backend.h"

namespace {

using namespace gfx;
using bench_render::kHeight;
using bench_render::kTextureSize;
using bench_render::kWidth;
using bench_render::Scene;
using bench_render::SceneVertex;

// Compares the OpenGL device with the reference device on whole frames, and with bare GL calls on
// many tiny draws. Each benchmark sets up its own backend or context, draws triangles from the
// shared TheScene, and times its loop with its own clock besides the library's. The result goes
// into one of four globals, which main reads after all runs to print two ratios. When the library
// repeats a function to settle the iteration count, the last run's figure stands.
constexpr int kTriangles = 400;
constexpr int kSmallDraws = 1000;  // one triangle each

// Built on first use and then shared, so every benchmark draws identical triangles.
const Scene& TheScene() {
  static const Scene scene = bench_render::MakeScene(kTriangles);
  return scene;
}

// Zero means that the benchmark left no result, for instance because a filter excluded it or no
// context could be made; main then leaves out the ratio.
double glFps = 0, referenceFps = 0, deviceDrawSeconds = 0, bareDrawSeconds = 0;

// A null backend gives the plain reference device. The result is null if the device can't be
// created.
ComPtr<RefDevice> MakeDevice(std::shared_ptr<RenderBackend> backend) {
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = kWidth;
  p.BackBufferHeight = kHeight;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D16;
  auto device = RefDevice::Create(MakeRefAdapter(0x10DE, 0x0110, "Benchmark adapter"), D3DDEVTYPE_HAL, nullptr,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, p, std::move(backend));
  if (!device) return nullptr;
  // The texture stays alive as the device's stage 0 texture.
  bench_render::PrepareDevice(device.Get(), TheScene());
  return device;
}

std::shared_ptr<gl::GlBackend> MakeGl(benchmark::State& state) {
  // The last argument 0 keeps a value already in the environment, so another driver can be chosen
  // from outside. Both are set before Create, which makes the context.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  std::string error;
  auto backend = gl::GlBackend::Create(nullptr, false, error);
  // The benchmark is already marked as skipped when null comes back, so callers just return.
  if (!backend) state.SkipWithError(("no OpenGL context: " + error).c_str());
  return backend;
}

// Frames of the whole scene; the frame is finished (read back) each time.
void Frames(benchmark::State& state, RefDevice& device, double& fps) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles, TheScene().vertices.data(), sizeof(SceneVertex));
    device.EndScene();
    benchmark::DoNotOptimize(device.BackBufferSurface()->PixelAt(0, 0));
    // Emptied each frame, so that the log does not grow with the iteration count.
    device.ClearLog();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // One clock spans the whole loop: 50 frames in 2 s give 25 frames per second.
  if (seconds > 0) fps = static_cast<double>(state.iterations()) / seconds;
}

void GlDeviceScene(benchmark::State& state) {
  auto backend = MakeGl(state);
  if (!backend) return;
  auto device = MakeDevice(backend);
  // Shows which renderer really ran, as the environment may have chosen another.
  state.SetLabel(backend->Context().Renderer());
  Frames(state, *device, glFps);
}

void ReferenceDeviceScene(benchmark::State& state) {
  auto device = MakeDevice(nullptr);
  Frames(state, *device, referenceFps);
}

// Many one-triangle draws through the device, finished with glFinish.
void GlDeviceSmallDraws(benchmark::State& state) {
  auto backend = MakeGl(state);
  if (!backend) return;
  auto device = MakeDevice(backend);
  const SceneVertex* v = TheScene().vertices.data();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    device->BeginScene();
    // Draws wrap around the scene: 1000 draws go through the 400 triangles twice and then take the
    // first 200 again.
    for (int i = 0; i < kSmallDraws; ++i)
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v + 3 * (i % kTriangles), sizeof(SceneVertex));
    device->EndScene();
    // GL may return from a draw before it is carried out; waiting here brings the rendering itself
    // into the measured time.
    glFinish();
    device->ClearLog();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Seconds per single draw: 2 s over 10 iterations is 2 / 10000, or 200 microseconds.
  deviceDrawSeconds = seconds / (static_cast<double>(state.iterations()) * kSmallDraws);
}

// The same triangles with bare GL calls: one program, the vertices in one
// buffer, one glDrawArrays per triangle into a framebuffer object.
void BareGlSmallDraws(benchmark::State& state) {
  auto backend = MakeGl(state);  // a context like the device's
  if (!backend) return;
  // Turns pixel positions into clip space: x = 319.5 becomes 0, and depth 0.25 becomes -0.5. The
  // divisors are half of 640 x 480 and fixed in the text, so they have to follow any change of the
  // target size.
  const char* vs = R"(#version 330 core
layout(location = 0) in vec4 p; layout(location = 5) in vec4 c; layout(location = 7) in vec2 t;
out vec4 vc; out vec2 vt;
void main() { gl_Position = vec4((p.xy + 0.5) / vec2(320.0, 240.0) - 1.0, p.z * 2.0 - 1.0, 1.0); vc = c; vt = t; })";
  const char* fs = R"(#version 330 core
uniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o; void main() { o = texture(s, vt) * vc; })";
  GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
  }
  glLinkProgram(program);
  glUseProgram(program);
  GLuint vao, buffer, texture, fbo, colour;
  glGenVertexArrays(1, &vao);
  // Bound first, because the attribute settings below are recorded in the bound vertex array.
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const auto& vertices = TheScene().vertices;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SceneVertex)), vertices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The offsets follow the layout of SceneVertex: four floats of position in bytes 0 to 15, the
  // colour at 16, the texture coordinates at 20.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(SceneVertex), nullptr);
  glEnableVertexAttribArray(5);
  // GL_BGRA in place of a component count swaps red and blue on reading; it needs unsigned bytes
  // and normalising, which maps 255 to 1.0.
  glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SceneVertex), reinterpret_cast<void*>(16));
  glEnableVertexAttribArray(7);
  glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(SceneVertex), reinterpret_cast<void*>(20));
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               TheScene().texels.data());
  // The default filter expects mipmaps, but only level 0 is uploaded; without this line the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWidth, kHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  // Creating the colour target left it bound. Without binding the scene's texture again, the
  // shader would sample the very image it draws into.
  glBindTexture(GL_TEXTURE_2D, texture);
  glViewport(0, 0, kWidth, kHeight);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kSmallDraws; ++i) glDrawArrays(GL_TRIANGLES, 3 * (i % kTriangles), 3);
    glFinish();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bareDrawSeconds = seconds / (static_cast<double>(state.iterations()) * kSmallDraws);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Wall time is used because llvmpipe rasterises on worker threads, whose work the main thread's
  // CPU time would miss.
  benchmark::RegisterBenchmark("GlDevice/Scene640x480", GlDeviceScene)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ReferenceDevice/Scene640x480", ReferenceDeviceScene)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("GlDevice/1000SmallDraws", GlDeviceSmallDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BareGl/1000SmallDraws", BareGlSmallDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  // Printed only when both sides have a figure, which also rules out a division by zero.
  if (glFps > 0 && referenceFps > 0)
    std::printf("OpenGL device / reference device: %.2f (%.1f against %.1f frames per second)\n", glFps / referenceFps,
                glFps, referenceFps);
  // Times 1e6 turns seconds per draw into microseconds.
  if (deviceDrawSeconds > 0 && bareDrawSeconds > 0)
    std::printf("a draw call through the OpenGL device / bare GL: %.2f (%.2f against %.2f microseconds)\n",
                deviceDrawSeconds / bareDrawSeconds, deviceDrawSeconds * 1e6, bareDrawSeconds * 1e6);
  benchmark::Shutdown();
  return 0;
}
