// The OpenGL device's drawing: the reference bookkeeping keeps every
// resource in memory (the system-memory copy a lock hands out); this
// backend mirrors them into GL objects when a draw needs them (uploaded
// again after each writing unlock), draws through the generated programs
// into framebuffer objects, and reads pixels back when the CPU asks.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "gfx/core/ref_texture.h"
#include "gfx/core/render_backend.h"
#include "gfx/gl/gl_context.h"
#include "gfx/gl/gl_program.h"

namespace gfx::gl {

class GlBackend : public RenderBackend, public SurfaceSync, public std::enable_shared_from_this<GlBackend> {
 public:
  // Null with the reason when no GL 3.3 core context can be made. sdlWindow
  // null: headless through EGL. mirrored: the reference rasteriser keeps the
  // memory copies; GL's frames stay in GL for comparison.
  static std::shared_ptr<GlBackend> Create(void* sdlWindow, bool mirrored, std::string& error);
  ~GlBackend() override;

  void Clear(RefSurface* target, RefSurface* depth, const D3DRECT& rect, DWORD flags, DWORD colour, float z,
             DWORD stencil) override;
  HRESULT Draw(const DeviceState& state, const raster::VertexLayout& layout, const raster::StreamViews& streams,
               RefSurface& target, RefSurface* depth, const raster::DrawCall& call) override;
  bool Present(RefSurface& backBuffer) override;
  bool ContextAlive() override;
  bool Restore() override;
  void AdjustCaps(D3DCAPS8& caps) override;
  void Fetch(RefSurface& surface) override;

  // GL's pixels of a colour surface as 0xAARRGGBB, row by row from the top.
  std::vector<uint32_t> ReadPixels(RefSurface& surface);
  const ProgramCache& Programs() const { return programs_; }
  GlContext& Context() { return *context_; }
  // The last compile or link failure, for tests.
  const std::string& LastError() const { return lastError_; }
  bool HasS3tc() const { return s3tc_; }

  struct Objects;  // the GL objects of one resource

 private:
  GlBackend() = default;
  bool Initialise(std::string& error);
  // Makes the context current for the GL calls that follow; false (and no
  // GL call may follow) when it cannot be.
  bool Current();
  std::shared_ptr<Objects> ObjectsIn(DeviceSlot& slot);
  void UploadTextureLevels(Objects& objects, RefTexture* texture, RefSurface* only, UINT onlyLevel);
  void BindTexture(UINT stage, RefTexture& texture, const std::array<DWORD, kTextureStageStateCount>& states);
  GLuint TargetTexture(RefSurface& surface, GLint& level);
  GLuint DepthBuffer(RefSurface& surface);
  GLuint Framebuffer(RefSurface* target, RefSurface* depth);
  void ForgetFramebuffers(GLuint texture, GLuint renderbuffer);
  GLuint StreamBuffer(const DeviceState& state, UINT stream, const raster::StreamView& view);
  void ApplyOutputState(const DeviceState& state, RefSurface& target, RefSurface* depth);
  void SetUniforms(Program& program, const DeviceState& state, const FixedFunction& f, RefSurface& target);
  void MarkDrawn(RefSurface& surface);

  std::unique_ptr<GlContext> context_;
  void* window_ = nullptr;
  bool mirrored_ = false;
  bool s3tc_ = false;
  ProgramCache programs_;
  GLuint vertexArray_ = 0;
  GLuint userBuffers_[kMaxStreams] = {};
  GLuint indexBuffer_ = 0;
  GLuint samplers_[kTextureStageCount] = {};
  std::map<std::pair<GLuint, GLuint>, GLuint> framebuffers_;  // (colour, depth) objects -> FBO
  uint32_t generation_ = 0;  // counts the contexts made, so that objects of a lost one are dropped
  std::string lastError_;
};

}  // namespace gfx::gl
