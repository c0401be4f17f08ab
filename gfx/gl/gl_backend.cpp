/*
 * Carries out Direct3D 8 drawing with OpenGL. Resources keep their pixels and vertices in memory,
 * and their GL copies are made on first use and refreshed when the content version has moved on.
 * Draw binds the target and the stage textures, gets a program for the resulting FixedFunction,
 * sets uniforms and output state, then feeds the vertex streams. Unless the backend is mirrored,
 * surfaces drawn into are marked as newer on the device, and Fetch copies such pixels back to
 * memory. GL copies hang in the resources' slots, tagged with the context generation, so Restore
 * makes the old ones stale at once.
 */
#include "gfx/gl/gl_backend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gfx/core/pixel_format.h"
#include "gfx/core/ref_buffers.h"
#include "gfx/core/ref_device.h"
#include "gfx/d3dx/d3dx_math.h"
#include "gfx/gl/gl_formats.h"

namespace gfx::gl {

// The GL objects of one resource, freed with it while their backend lives.
struct GlBackend::Objects {
  std::weak_ptr<GlBackend> owner;
  uint32_t generation = 0;  // of the backend's context they were made in
  GLuint texture = 0, renderbuffer = 0, buffer = 0;
  GlFormat format;
  std::vector<uint64_t> levelVersions;  // the memory version each level holds; 0 none yet
  uint64_t version = 0;                 // buffers and standalone surfaces

  ~Objects() {
    auto backend = owner.lock();
    // GL names mean something only in the context that made them. After a Restore the same number
    // may belong to a different object, so a copy from an older generation is dropped without any
    // delete call.
    if (!backend || backend->generation_ != generation || !backend->Current()) return;
    backend->ForgetFramebuffers(texture, renderbuffer);
    if (texture) glDeleteTextures(1, &texture);
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    if (buffer) glDeleteBuffers(1, &buffer);
  }
};

namespace {

// Direct3D passes float states as the bits of a DWORD; a numeric cast would turn 1.0, stored as
// 0x3F800000, into 1065353216.
float Float(DWORD bits) { return std::bit_cast<float>(bits); }

// The packed order is ARGB, the array RGBA: 0x80FF0000 becomes red 1, green 0, blue 0 and alpha
// 128 / 255, about 0.502.
void ColourOf(DWORD argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Both APIs list the eight comparisons in the same order, Direct3D from 1 and GL from GL_NEVER, so
// D3DCMP_LESS (2) gives GL_NEVER + 1, which is GL_LESS. A value out of range lets everything pass.
GLenum CompareFunc(DWORD f) { return f >= D3DCMP_NEVER && f <= D3DCMP_ALWAYS ? GL_NEVER + (f - 1) : GL_ALWAYS; }

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum StencilOp(DWORD op) {
  // Indexed by the D3DSTENCILOP value, which starts at 1; entry 0 only fills the gap. Direct3D's
  // INCRSAT and DECRSAT match GL_INCR and GL_DECR, which saturate, while its INCR and DECR wrap
  // around and need the _WRAP forms.
  static constexpr GLenum kOps[9] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                                     GL_INCR_WRAP, GL_DECR_WRAP};
  return op < 9 ? kOps[op] : GL_KEEP;
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

void UploadLevel(const GlFormat& f, RefSurface& level, GLint index) {
  const uint8_t* bits = level.StorageForSync();
  UINT w = level.Width(), h = level.Height();
  // GL otherwise assumes rows padded to 4 bytes: three 16-bit pixels take 6 bytes, and the second
  // row would be read from byte 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (f.compressed) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    SurfaceLayout layout = LayoutOf(level.Format(), w, h);
    glCompressedTexImage2D(GL_TEXTURE_2D, index, f.internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                           static_cast<GLsizei>(layout.size), bits);
  } else if (f.direct) {
    // GL counts the row length in pixels, not bytes: a pitch of 1024 at 4 bytes per pixel is 256.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(level.Pitch() / BytesPerPixel(level.Format())));
    glTexImage2D(GL_TEXTURE_2D, index, static_cast<GLint>(f.internal), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), 0, f.format, f.type, bits);
  } else {
    // Formats that GL is not given directly are expanded to 8-bit BGRA; that copy has no gaps
    // between rows, hence row length 0.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    auto bgra = ToBgra(level.Format(), bits, level.Pitch(), w, h);
    glTexImage2D(GL_TEXTURE_2D, index, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, bgra.data());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

std::shared_ptr<GlBackend> GlBackend::Create(void* sdlWindow, bool mirrored, std::string& error) {
  std::shared_ptr<GlBackend> b(new GlBackend());
  b->window_ = sdlWindow;
  b->mirrored_ = mirrored;
  if (!b->Initialise(error)) return nullptr;
  return b;
}

bool GlBackend::Initialise(std::string& error) {
  context_ = window_ ? GlContext::CreateForWindow(window_, error) : GlContext::CreateHeadless(error);
  if (!context_) return false;
  // Moves on with each new context, including those from Restore, which is what marks the GL
  // objects of the previous one as stale.
  ++generation_;
  s3tc_ = context_->HasExtension("GL_EXT_texture_compression_s3tc");
  glGenVertexArrays(1, &vertexArray_);
  glBindVertexArray(vertexArray_);
  glGenBuffers(kMaxStreams, userBuffers_);
  glGenBuffers(1, &indexBuffer_);
  glGenSamplers(kTextureStageCount, samplers_);
  // Flat shading takes the first vertex's colours, as Direct3D does.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Stays enabled except during the blit in Present; Clear relies on it to keep to its rectangle,
  // and Draw to keep to the viewport.
  glEnable(GL_SCISSOR_TEST);
  return glGetError() == GL_NO_ERROR;
}

GlBackend::~GlBackend() {
  // The objects of resources are not freed here: their weak owner pointer has expired by now, so
  // they make no GL calls later either.
  if (!Current()) return;
  for (auto& [key, fbo] : framebuffers_) glDeleteFramebuffers(1, &fbo);
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteBuffers(kMaxStreams, userBuffers_);
  glDeleteBuffers(1, &indexBuffer_);
  glDeleteSamplers(kTextureStageCount, samplers_);
}

bool GlBackend::ContextAlive() { return context_ && context_->Alive(); }

bool GlBackend::Current() {
  if (context_ && context_->MakeCurrent()) return true;
  lastError_ = "the OpenGL context cannot be made current on this thread";
  return false;
}

bool GlBackend::Restore() {
  // The objects of the lost context are gone with it; they are made again
  // from the memory copies when next used.
  programs_.Abandon();
  // Only the table is emptied, with no delete calls: the names died with the context, and a new
  // framebuffer could get one of the same numbers.
  framebuffers_.clear();
  context_.reset();
  std::string error;
  return Initialise(error);
}

void GlBackend::AdjustCaps(D3DCAPS8& caps) {
  if (!Current()) return;
  GLint maxTexture = 0, units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  float pointRange[2] = {1, 1};
  glGetFloatv(GL_POINT_SIZE_RANGE, pointRange);
  caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(maxTexture);
  caps.MaxSimultaneousTextures = std::min<DWORD>(kTextureStageCount, static_cast<DWORD>(units));
  caps.MaxTextureBlendStages = kTextureStageCount;
  caps.MaxActiveLights = kMaxActiveLights;
  caps.MaxPointSize = pointRange[1];
  caps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
}

void GlBackend::ForgetFramebuffers(GLuint texture, GLuint renderbuffer) {
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    // A zero name means none. Without that test a call for a renderbuffer alone, with texture 0,
    // would also match the framebuffers that have no colour target, as those are stored under 0.
    bool uses = (texture && it->first.first == texture) || (renderbuffer && it->first.second == renderbuffer);
    if (uses) {
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Gives the GL copy kept in a resource's slot, or a fresh one when there is none or it comes from
// an older context. In a fresh one the names are 0 and no version is recorded, which is how the
// callers know to create and upload again. The returned pointer keeps the object alive while it is
// used.
std::shared_ptr<GlBackend::Objects> GlBackend::ObjectsIn(DeviceSlot& slot) {
  auto objects = std::static_pointer_cast<Objects>(slot.data);
  if (!objects || objects->generation != generation_) {
    objects = std::make_shared<Objects>();
    objects->owner = weak_from_this();
    objects->generation = generation_;
    slot.data = objects;
  }
  return objects;
}

// Takes either a whole texture or, with texture null, a single level: BindTexture uses the first
// way, TargetTexture the second. The texture is left bound on the active unit, and BindTexture
// relies on that when it sets parameters.
void GlBackend::UploadTextureLevels(Objects& o, RefTexture* texture, RefSurface* only, UINT onlyLevel) {
  // Uploads the levels whose memory changed since GL last had them.
  glBindTexture(GL_TEXTURE_2D, o.texture);
  auto upload = [&](RefSurface& level, UINT index) {
    if (o.levelVersions.size() <= index) o.levelVersions.resize(index + 1, 0);
    if (o.levelVersions[index] == level.ContentVersion()) return;
    // Pixels GL drew into a level are already in the texture.
    if (level.IsDeviceNewer()) {
      // Uploading here would overwrite the drawn pixels with older memory, so only the version is
      // noted.
      o.levelVersions[index] = level.ContentVersion();
      return;
    }
    UploadLevel(o.format, level, static_cast<GLint>(index));
    o.levelVersions[index] = level.ContentVersion();
  };
  if (texture) {
    for (UINT i = 0; i < texture->GetLevelCount(); ++i) upload(*texture->Level(i), i);
  } else if (only) {
    upload(*only, onlyLevel);
  }
}

GLuint GlBackend::TargetTexture(RefSurface& surface, GLint& level) {
  const auto& container = surface.ContainerSlot();
  // A level of a texture shares the objects of that texture, so what is drawn into it is what
  // BindTexture samples later. A standalone surface has objects of its own and uses level 0.
  std::shared_ptr<Objects> o = ObjectsIn(container ? *container : surface.Slot());
  level = container ? static_cast<GLint>(surface.ContainerLevel()) : 0;
  if (!o->texture) {
    o->format = FormatFor(surface.Format(), false);
    glGenTextures(1, &o->texture);
    glBindTexture(GL_TEXTURE_2D, o->texture);
    // For a format without usable alpha, sampling then returns 1 whatever the stored bits hold.
    if (o->format.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  // Memory changed since GL last had it goes up first, so that drawing adds to the current picture
  // and not to an old one.
  UploadTextureLevels(*o, nullptr, &surface, static_cast<UINT>(level));
  return o->texture;
}

GLuint GlBackend::DepthBuffer(RefSurface& surface) {
  std::shared_ptr<Objects> o = ObjectsIn(surface.Slot());
  if (!o->renderbuffer) {
    glGenRenderbuffers(1, &o->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, o->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, DepthInternalFormat(surface.Format()),
                          static_cast<GLsizei>(surface.Width()), static_cast<GLsizei>(surface.Height()));
  }
  return o->renderbuffer;
}

GLuint GlBackend::Framebuffer(RefSurface* target, RefSurface* depth) {
  GLint level = 0;
  GLuint colour = target ? TargetTexture(*target, level) : 0;
  GLuint depthBuffer = depth ? DepthBuffer(*depth) : 0;
  // Each level of a texture is its own attachment.
  auto key = std::make_pair(colour | static_cast<GLuint>(level) << 24, depthBuffer);
  auto it = framebuffers_.find(key);
  if (it != framebuffers_.end()) return it->second;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  // A newly made framebuffer stays bound for both reading and drawing, while a cached one changes
  // no binding, so callers set their own bindings after this returns.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (colour) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, level);
  if (depthBuffer) {
    // The combined attachment point needs a format that has stencil bits; a depth-only
    // renderbuffer there would leave the framebuffer incomplete.
    bool stencil = DepthInternalFormat(depth->Format()) == GL_DEPTH24_STENCIL8;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, depthBuffer);
  }
  framebuffers_[key] = fbo;
  return fbo;
}

void GlBackend::MarkDrawn(RefSurface& surface) {
  // With mirrored_ set, memory keeps counting as current, so a later change to it is uploaded over
  // what GL drew. The weak pointer names this backend to the surface without keeping it alive.
  if (!mirrored_) surface.MarkDeviceNewer(weak_from_this());
}

void GlBackend::Clear(RefSurface* target, RefSurface* depth, const D3DRECT& r, DWORD flags, DWORD colour, float z,
                      DWORD stencil) {
  if (!Current()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(target, depth));
  // glClear keeps to the scissor rectangle, which is how only r is cleared. It also obeys the
  // write masks, so each branch opens its own mask first; an earlier draw with D3DRS_ZWRITEENABLE
  // off would otherwise block the depth clear.
  glScissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
  GLbitfield mask = 0;
  if (target && (flags & D3DCLEAR_TARGET)) {
    float c[4];
    ColourOf(colour, c);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
    MarkDrawn(*target);
  }
  if (depth && (flags & D3DCLEAR_ZBUFFER)) {
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (depth && (flags & D3DCLEAR_STENCIL)) {
    glStencilMask(0xFFFFFFFF);
    glClearStencil(static_cast<GLint>(stencil));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (depth && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) MarkDrawn(*depth);
  glClear(mask);
}

void GlBackend::BindTexture(UINT stage, RefTexture& texture, const std::array<DWORD, kTextureStageStateCount>& st) {
  std::shared_ptr<Objects> o = ObjectsIn(*texture.Slot());
  if (!o->texture) {
    o->format = FormatFor(texture.Level(0)->Format(), s3tc_);
    glGenTextures(1, &o->texture);
    glBindTexture(GL_TEXTURE_2D, o->texture);
    if (o->format.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  glActiveTexture(GL_TEXTURE0 + stage);
  UploadTextureLevels(*o, &texture, nullptr, 0);
  GLint last = static_cast<GLint>(texture.GetLevelCount()) - 1;
  // D3DTSS_MAXMIPLEVEL is the most detailed level that may be used, which GL calls the base level.
  // With 5 levels a setting of 7 is held at 4, the last one, since no level exists beyond it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::min<GLint>(static_cast<GLint>(st[D3DTSS_MAXMIPLEVEL]), last));
  // Without this limit GL expects a chain down to 1 by 1, and under a mipmap filter a shorter one
  // would count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, last);
  GLuint s = samplers_[stage];
  bool linearMin = st[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR, linearMag = st[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
  // A texture with one level ignores the mip filter, so it gets a minifying filter that needs no
  // chain.
  DWORD mip = texture.GetLevelCount() > 1 ? st[D3DTSS_MIPFILTER] : D3DTEXF_NONE;
  GLenum minFilter = mip == D3DTEXF_NONE    ? (linearMin ? GL_LINEAR : GL_NEAREST)
                     : mip == D3DTEXF_POINT ? (linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                            : (linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(st[D3DTSS_ADDRESSU])));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(st[D3DTSS_ADDRESSV])));
  glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, Float(st[D3DTSS_MIPMAPLODBIAS]));
  float border[4];
  ColourOf(st[D3DTSS_BORDERCOLOR], border);
  glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
  glBindSampler(stage, s);
}

GLuint GlBackend::StreamBuffer(const DeviceState& state, UINT stream, const raster::StreamView& view) {
  const StreamSlot& slot = state.streams[stream];
  if (slot.buffer) {
    const BufferBytes& bytes = static_cast<RefVertexBuffer*>(slot.buffer.Get())->Bytes();
    // The stream's buffer is used only when the view points at its bytes. A view of other memory
    // can arrive while a buffer is still set on the stream, and then has to take the user memory
    // path below.
    if (bytes.Data() == view.data) {
      std::shared_ptr<Objects> o = ObjectsIn(bytes.Slot());
      if (!o->buffer) glGenBuffers(1, &o->buffer);
      glBindBuffer(GL_ARRAY_BUFFER, o->buffer);
      if (o->version != bytes.ContentVersion()) {
        // A changed buffer is given to GL whole again (the old storage orphaned).
        glBufferData(GL_ARRAY_BUFFER, bytes.Length(), bytes.Data(), GL_DYNAMIC_DRAW);
        o->version = bytes.ContentVersion();
      }
      return o->buffer;
    }
  }
  // User memory streams through a buffer of its own per stream.
  glBindBuffer(GL_ARRAY_BUFFER, userBuffers_[stream]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(view.size), view.data, GL_STREAM_DRAW);
  return userBuffers_[stream];
}

void GlBackend::ApplyOutputState(const DeviceState& state, RefSurface& target, RefSurface* depth) {
  const auto& rs = state.renderStates;
  bool depthTest = depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  if (depthTest) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  bool stencil = depth && rs[D3DRS_STENCILENABLE] && StencilBits(depth->Format()) != 0;
  if (stencil) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                  rs[D3DRS_STENCILMASK]);
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]), StencilOp(rs[D3DRS_STENCILPASS]));
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // These source factors decide both sides, so whatever D3DRS_DESTBLEND holds is replaced.
    if (src == D3DBLEND_BOTHSRCALPHA) {
      src = D3DBLEND_SRCALPHA;
      dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
      src = D3DBLEND_INVSRCALPHA;
      dst = D3DBLEND_SRCALPHA;
    }
    glEnable(GL_BLEND);
    glBlendFunc(BlendFactor(src), BlendFactor(dst));
    glBlendEquation(BlendOp(rs[D3DRS_BLENDOP]));
  } else {
    glDisable(GL_BLEND);
  }
  DWORD write = rs[D3DRS_COLORWRITEENABLE];
  glColorMask(write & D3DCOLORWRITEENABLE_RED ? GL_TRUE : GL_FALSE, write & D3DCOLORWRITEENABLE_GREEN ? GL_TRUE : GL_FALSE,
              write & D3DCOLORWRITEENABLE_BLUE ? GL_TRUE : GL_FALSE, write & D3DCOLORWRITEENABLE_ALPHA ? GL_TRUE : GL_FALSE);
  // Row 0 of a GL target is the top row: Direct3D's clockwise is GL's counter-clockwise.
  switch (rs[D3DRS_CULLMODE]) {
    // GL's front is counter-clockwise, which is how a Direct3D clockwise triangle appears to it,
    // so D3DCULL_CW means dropping GL_FRONT.
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    default:
      glDisable(GL_CULL_FACE);
      break;
  }
  glFrontFace(GL_CCW);
  DWORD fill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  float pointSize = Float(rs[D3DRS_POINTSIZE]);
  // Sizes below 1 become 1, since glPointSize refuses 0 and less.
  glPointSize(pointSize >= 1.0f ? pointSize : 1.0f);
  const D3DVIEWPORT8& vp = state.viewport;
  // Draw gives pretransformed vertices a GL viewport as large as the target, so it is this scissor
  // that keeps them inside the Direct3D viewport.
  glScissor(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
            static_cast<GLsizei>(vp.Height));
  (void)target;
}

void GlBackend::SetUniforms(Program& p, const DeviceState& state, const FixedFunction& f, RefSurface& target) {
  const auto& rs = state.renderStates;
  const D3DVIEWPORT8& vp = state.viewport;
  auto matrix = [&](const char* name, const D3DMATRIX& m) {
    // Direct3D stores rows for row vectors, GL columns for column vectors; the bytes come out the
    // same, so no transposing is asked for.
    glUniformMatrix4fv(p.Uniform(name), 1, GL_FALSE, &m.m[0][0]);
  };
  const D3DMATRIX& world = state.transforms[TransformSlot(D3DTS_WORLD)];
  const D3DMATRIX& view = state.transforms[TransformSlot(D3DTS_VIEW)];
  // uTarget holds the whole target's size for pretransformed vertices and the viewport's size
  // otherwise, matching the glViewport that Draw sets in each case.
  if (f.pretransformed) {
    glUniform4f(p.Uniform("uTarget"), static_cast<float>(target.Width()), static_cast<float>(target.Height()), 0, 0);
  } else {
    matrix("uWorld", world);
    matrix("uView", view);
    matrix("uProjection", state.transforms[TransformSlot(D3DTS_PROJECTION)]);
    glUniform4f(p.Uniform("uTarget"), static_cast<float>(vp.Width), static_cast<float>(vp.Height), 0, 0);
  }
  glUniform4f(p.Uniform("uFog"), Float(rs[D3DRS_FOGSTART]), Float(rs[D3DRS_FOGEND]), Float(rs[D3DRS_FOGDENSITY]), 0);
  float c[4];
  ColourOf(rs[D3DRS_TEXTUREFACTOR], c);
  glUniform4fv(p.Uniform("uFactor"), 1, c);
  ColourOf(rs[D3DRS_FOGCOLOR], c);
  glUniform4fv(p.Uniform("uFogColour"), 1, c);
  glUniform1f(p.Uniform("uAlphaRef"), static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
  // The bias is held at 16, so the largest value is 16 / 65536, about 0.000244.
  glUniform1f(p.Uniform("uDepthBias"), static_cast<float>(std::min<DWORD>(rs[D3DRS_ZBIAS], 16)) / 65536.0f);
  for (size_t i = 0; i < f.stages.size(); ++i)
    if (f.stages[i].textured) glUniform1i(p.Uniform("uTexture" + std::to_string(i)), static_cast<GLint>(i));
  if (f.program)
    glUniform4fv(p.Uniform("uC"), static_cast<GLsizei>(kMaxVertexShaderConstants), state.vertexConstants[0].data());
  if (!f.lighting) return;
  // Normals go through the inverse transpose of the world matrix.
  D3DXMATRIX w(world), inverse, normal(world);
  // A world matrix without an inverse leaves normal as the world matrix itself, so the uniform is
  // still filled.
  if (D3DXMatrixInverse(&inverse, nullptr, &w)) D3DXMatrixTranspose(&normal, &inverse);
  matrix("uNormalMatrix", normal);
  D3DXMATRIX v(view), viewInverse;
  D3DXMatrixIdentity(&viewInverse);
  D3DXMatrixInverse(&viewInverse, nullptr, &v);
  // Row 3 of the inverted view matrix is the camera's position in the world, and row 2, used
  // below, is its forward axis.
  glUniform3f(p.Uniform("uViewer"), viewInverse.m[3][0], viewInverse.m[3][1], viewInverse.m[3][2]);
  D3DXVECTOR3 forward(viewInverse.m[2][0], viewInverse.m[2][1], viewInverse.m[2][2]);
  D3DXVec3Normalize(&forward, &forward);
  glUniform3f(p.Uniform("uViewDirection"), forward.x, forward.y, forward.z);
  const D3DMATERIAL8& m = state.material;
  glUniform4fv(p.Uniform("uMaterialDiffuse"), 1, &m.Diffuse.r);
  glUniform4fv(p.Uniform("uMaterialAmbient"), 1, &m.Ambient.r);
  glUniform4fv(p.Uniform("uMaterialSpecular"), 1, &m.Specular.r);
  glUniform4fv(p.Uniform("uMaterialEmissive"), 1, &m.Emissive.r);
  glUniform1f(p.Uniform("uPower"), m.Power);
  ColourOf(rs[D3DRS_AMBIENT], c);
  glUniform3fv(p.Uniform("uAmbient"), 1, c);
  int i = 0;
  for (const auto& [index, slot] : state.lights) {
    // i counts enabled lights only, so the uniform arrays fill without gaps: with lights 0 and 3
    // enabled, light 3 goes to index 1. Lights beyond the number the program was described with
    // are skipped.
    if (!slot.enabled || i >= static_cast<int>(f.lightTypes.size())) continue;
    const D3DLIGHT8& l = slot.light;
    std::string at = "[" + std::to_string(i) + "]";
    glUniform3fv(p.Uniform("uLightDiffuse" + at), 1, &l.Diffuse.r);
    glUniform3fv(p.Uniform("uLightSpecular" + at), 1, &l.Specular.r);
    glUniform3fv(p.Uniform("uLightAmbient" + at), 1, &l.Ambient.r);
    glUniform3f(p.Uniform("uLightPosition" + at), l.Position.x, l.Position.y, l.Position.z);
    D3DXVECTOR3 axis(l.Direction.x, l.Direction.y, l.Direction.z);
    if (D3DXVec3Length(&axis) > 0) D3DXVec3Normalize(&axis, &axis);
    glUniform3f(p.Uniform("uLightToward" + at), -axis.x, -axis.y, -axis.z);
    glUniform3f(p.Uniform("uLightAxis" + at), axis.x, axis.y, axis.z);
    glUniform4f(p.Uniform("uLightRange" + at), l.Range, l.Attenuation0, l.Attenuation1, l.Attenuation2);
    // Theta and Phi are the full angles of the cones, so they are halved to measure from the axis
    // before the cosine is taken.
    glUniform3f(p.Uniform("uLightSpot" + at), std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), l.Falloff);
    ++i;
  }
}

HRESULT GlBackend::Draw(const DeviceState& state, const raster::VertexLayout& layout,
                        const raster::StreamViews& streams, RefSurface& target, RefSurface* depth,
                        const raster::DrawCall& call) {
  if (!layout.valid) return D3DERR_INVALIDCALL;
  // Without its context the device is lost: as on a lost device, the draw is dropped.
  if (!Current()) return D3D_OK;
  glBindVertexArray(vertexArray_);
  // The target first: making its texture binds it on the active unit, which
  // the stages' textures then take over.
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(&target, depth));
  bool hasTexture[kTextureStageCount] = {};
  // As in Direct3D, the first stage with D3DTOP_DISABLE ends the chain; later stages are not bound
  // even when they hold textures.
  for (UINT i = 0; i < kTextureStageCount && state.stageStates[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i) {
    IDirect3DBaseTexture8* t = state.textures[i].Get();
    if (!t || t->GetType() != D3DRTYPE_TEXTURE) continue;
    BindTexture(i, *static_cast<RefTexture*>(t), state.stageStates[i]);
    hasTexture[i] = true;
  }
  // hasTexture has to be complete before this, because the description, and with it the program,
  // depends on which stages have a texture.
  FixedFunction f = FixedFunction::From(state, layout, hasTexture, call.program);
  // A state the generated program cannot take fails the draw.
  Program* program = programs_.Get(f, lastError_);
  if (!program) return D3DERR_INVALIDCALL;
  glUseProgram(program->id);
  SetUniforms(*program, state, f, target);
  const D3DVIEWPORT8& vp = state.viewport;
  if (f.pretransformed) {
    glViewport(0, 0, static_cast<GLsizei>(target.Width()), static_cast<GLsizei>(target.Height()));
    glDepthRange(0.0, 1.0);
  } else {
    glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
               static_cast<GLsizei>(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
  }
  ApplyOutputState(state, target, depth);

  // Each declared input register is the attribute of its number (v0 .. v15 of a program).
  for (GLuint reg = 0; reg < raster::kShaderInputRegisters; ++reg) glDisableVertexAttribArray(reg);
  // Remembers the buffer of each stream, so a stream is prepared once per draw however many
  // elements read from it.
  GLuint bound[kMaxStreams] = {};
  for (const auto& e : layout.elements) {
    if (e.reg >= raster::kShaderInputRegisters || e.stream >= kMaxStreams || !streams[e.stream].data) continue;
    if (!bound[e.stream]) bound[e.stream] = StreamBuffer(state, e.stream, streams[e.stream]);
    // glVertexAttribPointer takes the buffer bound at this moment, and StreamBuffer ran only for
    // the first element of the stream, so the binding is repeated for each element.
    glBindBuffer(GL_ARRAY_BUFFER, bound[e.stream]);
    auto stride = static_cast<GLsizei>(streams[e.stream].stride);
    const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(e.offset));
    glEnableVertexAttribArray(e.reg);
    switch (e.type) {
      case D3DVSDT_FLOAT1:
      case D3DVSDT_FLOAT2:
      case D3DVSDT_FLOAT3:
      case D3DVSDT_FLOAT4:
        // The four float types are consecutive, so D3DVSDT_FLOAT3 gives 2 + 1 = 3 components.
        glVertexAttribPointer(e.reg, static_cast<GLint>(e.type - D3DVSDT_FLOAT1 + 1), GL_FLOAT, GL_FALSE, stride,
                              offset);
        break;
      case D3DVSDT_D3DCOLOR:
        // GL_BGRA in place of a size puts the bytes of a D3DCOLOR into RGBA order, and normalising
        // maps 255 to 1.0.
        glVertexAttribPointer(e.reg, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
        break;
      case D3DVSDT_UBYTE4:
        glVertexAttribPointer(e.reg, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, offset);
        break;
      case D3DVSDT_SHORT2:
        glVertexAttribPointer(e.reg, 2, GL_SHORT, GL_FALSE, stride, offset);
        break;
      default:
        glVertexAttribPointer(e.reg, 4, GL_SHORT, GL_FALSE, stride, offset);
        break;
    }
  }
  auto count = static_cast<GLsizei>(VertexCountFor(call.type, call.primitiveCount));
  if (call.indices) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    // Indices are 32 bits wide here, hence 4 bytes each. The draw call adds the base vertex to
    // each of them: index 5 with firstVertex 100 fetches vertex 105.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 4, call.indices, GL_STREAM_DRAW);
    glDrawElementsBaseVertex(PrimitiveMode(call.type), count, GL_UNSIGNED_INT, nullptr,
                             static_cast<GLint>(call.firstVertex));
  } else {
    glDrawArrays(PrimitiveMode(call.type), static_cast<GLint>(call.firstVertex), count);
  }
  MarkDrawn(target);
  if (depth) MarkDrawn(*depth);
  // Draw still reports success after a GL error; only the text in lastError_ tells of it.
  if (GLenum e = glGetError(); e != GL_NO_ERROR) lastError_ = "GL error " + std::to_string(e) + " in a draw";
  return D3D_OK;
}

bool GlBackend::Present(RefSurface& backBuffer) {
  if (!context_ || !context_->HasWindow() || !Current()) return false;
  int width = 0, height = 0;
  context_->WindowSize(width, height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer(&backBuffer, nullptr));
  // Comes after the read binding, because Framebuffer may have bound a new framebuffer for drawing
  // as well.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The blit obeys the scissor, which still holds the rectangle of the last draw or clear and
  // would cut the frame.
  glDisable(GL_SCISSOR_TEST);
  // The window's row 0 is the bottom one: the frame goes up the other way.
  glBlitFramebuffer(0, 0, static_cast<GLint>(backBuffer.Width()), static_cast<GLint>(backBuffer.Height()), 0, height,
                    width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glEnable(GL_SCISSOR_TEST);
  context_->Swap();
  return true;
}

void GlBackend::Fetch(RefSurface& surface) {
  if (!Current()) return;
  bool depth = IsDepthFormat(surface.Format());
  // Getting the framebuffer does not harm what was drawn: for a colour surface marked as newer on
  // the device the upload step is skipped.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, depth ? Framebuffer(nullptr, &surface) : Framebuffer(&surface, nullptr));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  auto w = static_cast<GLsizei>(surface.Width()), h = static_cast<GLsizei>(surface.Height());
  uint8_t* bits = surface.StorageForSync();
  if (depth) {
    std::vector<float> z(static_cast<size_t>(w) * h);
    // Depth comes back as floats whatever the renderbuffer's format, and is then quantised to the
    // surface's own format, row by row at its pitch.
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, z.data());
    UINT bpp = BytesPerPixel(surface.Format());
    for (GLsizei y = 0; y < h; ++y)
      for (GLsizei x = 0; x < w; ++x)
        WriteDepth(surface.Format(), bits + static_cast<size_t>(y) * surface.Pitch() + static_cast<size_t>(x) * bpp,
                   QuantiseDepth(surface.Format(), z[static_cast<size_t>(y) * w + x]));
  } else {
    GlFormat f = FormatFor(surface.Format(), false);
    if (f.direct) {
      glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / BytesPerPixel(surface.Format())));
      glReadPixels(0, 0, w, h, f.format, f.type, bits);
      // Put back because the pack row length is context state and would spread the rows of a later
      // packed read.
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
      std::vector<uint32_t> argb = ReadPixels(surface);
      UINT bpp = BytesPerPixel(surface.Format());
      for (GLsizei y = 0; y < h; ++y)
        for (GLsizei x = 0; x < w; ++x)
          WriteColor(surface.Format(), bits + static_cast<size_t>(y) * surface.Pitch() + static_cast<size_t>(x) * bpp,
                     argb[static_cast<size_t>(y) * w + x]);
    }
  }
}

std::vector<uint32_t> GlBackend::ReadPixels(RefSurface& surface) {
  // Starts as zeros, which is what the caller gets when the context cannot be made current.
  std::vector<uint32_t> out(static_cast<size_t>(surface.Width()) * surface.Height());
  if (!Current()) return out;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer(&surface, nullptr));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // B, G, R, A bytes: 0xAARRGGBB words on a little-endian machine.
  glReadPixels(0, 0, static_cast<GLsizei>(surface.Width()), static_cast<GLsizei>(surface.Height()), GL_BGRA,
               GL_UNSIGNED_BYTE, out.data());
  return out;
}

}  // namespace gfx::gl
