// Triangles and pixels per second for a textured, depth-tested, blended
// 640 x 480 scene: the reference device beside Mesa's llvmpipe drawing the
// same scene through OpenGL ES 2 on a surfaceless EGL display. After the
// runs the ratio of the two is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/render/gles_scene.h"
#include "bench/render/render_scene.h"
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/d3d8/d3d8.h"

namespace {

using namespace gfx;
using bench_render::kHeight;
using bench_render::kTextureSize;
using bench_render::kWidth;
using bench_render::Scene;

constexpr int kTriangles = 400;

const Scene& TheScene() {
  static const Scene scene = bench_render::MakeScene(kTriangles);
  return scene;
}

// Frames per second of each renderer's last (longest) run, for the ratio.
double referenceFramesPerSecond = 0, llvmpipeFramesPerSecond = 0;

// Times the frames of one run; the counters are rates over the run's time.
template <class DrawFrame>
void RunFrames(benchmark::State& state, double& framesPerSecond, DrawFrame&& drawFrame) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) drawFrame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double frames = static_cast<double>(state.iterations());
  state.counters["triangles/s"] = benchmark::Counter(frames * kTriangles, benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(frames * TheScene().pixelsPerFrame, benchmark::Counter::kIsRate);
  if (seconds > 0) framesPerSecond = frames / seconds;
}

void ReferenceDevice(benchmark::State& state) {
  SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Benchmark adapter")});
  auto d3d = ComPtr<IDirect3D8>::Adopt(Direct3DCreate8(D3D_SDK_VERSION));
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = kWidth;
  params.BackBufferHeight = kHeight;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice8* raw = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &raw))) {
    state.SkipWithError("no reference device");
    return;
  }
  auto device = ComPtr<IDirect3DDevice8>::Adopt(raw);
  const Scene& scene = TheScene();
  const auto texture = bench_render::PrepareDevice(device.Get(), scene);
  RunFrames(state, referenceFramesPerSecond, [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles, scene.vertices.data(), sizeof(bench_render::SceneVertex));
    device->EndScene();
    static_cast<RefDevice*>(device.Get())->ClearLog();  // the call log would grow without end
  });
  ResetRefAdapters();
}

void Llvmpipe(benchmark::State& state) {
  std::string error;
  auto renderer = bench_render::GlesRenderer::Create(TheScene(), error);
  if (!renderer) {
    state.SkipWithError(("no llvmpipe context: " + error).c_str());
    return;
  }
  state.SetLabel(renderer->Name());
  RunFrames(state, llvmpipeFramesPerSecond, [&] { renderer->DrawFrame(); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("ReferenceDevice/Scene640x480", ReferenceDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Llvmpipe/Scene640x480", Llvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  if (referenceFramesPerSecond > 0 && llvmpipeFramesPerSecond > 0) {
    std::printf("reference device / llvmpipe: %.3f (%.1f against %.1f frames per second; %d triangles, %.0f pixels a frame)\n",
                referenceFramesPerSecond / llvmpipeFramesPerSecond, referenceFramesPerSecond, llvmpipeFramesPerSecond,
                kTriangles, TheScene().pixelsPerFrame);
  }
  benchmark::Shutdown();
  return 0;
}
