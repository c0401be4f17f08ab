// The benchmark scene drawn by Mesa's llvmpipe: an OpenGL ES 2 context on a
// surfaceless EGL display, drawing into a 640 x 480 framebuffer object.
#pragma once
#include <memory>
#include <string>

#include "bench/render/render_scene.h"

namespace bench_render {

class GlesRenderer {
 public:
  // Null with the reason when no such context can be made.
  static std::unique_ptr<GlesRenderer> Create(const Scene& scene, std::string& error);
  ~GlesRenderer();
  // Clears, draws every triangle and waits until the frame is finished.
  void DrawFrame();
  // The renderer's name as the driver gives it.
  std::string Name() const;

 private:
  GlesRenderer() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench_render
