// The reference device: scene, clear, streams and draw calls. Draws are
// checked against the buffers they read and recorded with their data.
#include <algorithm>
#include <cstring>

#include "gfx/core/ref_device.h"
#include "gfx/core/raster/draw.h"

namespace gfx {

// Adds up the parts an FVF code asks for. A code with no position yields 0, which callers can take
// as invalid, since a real vertex has at least 12 bytes. For example, XYZ with a normal and one
// two-float texture set gives 12 + 12 + 8 = 32.
UINT FvfVertexSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
      size = 16;
      break;
    case 0:
      return 0;
    default:  // XYZB1 to XYZB5: position and 1 to 5 blend weights
      // The blended codes follow XYZRHW in steps of 2, so half the distance is the number of
      // weights: XYZB1 gives 12 + 4 = 16 bytes and XYZB5 gives 12 + 20 = 32.
      size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
      break;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, but the code has size bits for eight sets only. Without the
  // cap the shift below would reach past bit 31.
  for (UINT i = 0; i < texCount && i < 8; ++i) {
    // Two bits per set at bit 16: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr UINT kFloats[4] = {2, 3, 4, 1};
    size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
  }
  return size;
}

// Lists use fresh vertices for each primitive, while strips and fans share them after the first: 4
// triangles take 12 vertices as a list and 6 as a strip. An unknown type gives 0. For indexed
// draws the result is the number of indices.
UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT n) {
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      return n * 2;
    case D3DPT_LINESTRIP:
      return n + 1;
    case D3DPT_TRIANGLELIST:
      return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return n + 2;
    default:
      return 0;
  }
}

namespace {

bool ValidPrimitive(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// Largest primitive count the device takes: keeps vertex counts far from overflow.
constexpr UINT kMaxPrimitives = 0xFFFFF;

// Widens 16-bit indices to 32 bits so that later code handles one form. The data is copied with
// memcpy because a caller's pointer need not be aligned. The caller must have made sure that count
// indices can be read.
std::vector<uint32_t> ReadIndices(const uint8_t* data, UINT count, bool wide) {
  std::vector<uint32_t> out(count);
  for (UINT i = 0; i < count; ++i) {
    if (wide) {
      std::memcpy(&out[i], data + 4 * i, 4);
    } else {
      uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      out[i] = v;
    }
  }
  return out;
}

}  // namespace

// Sets the flag that the four draw calls require; Clear does not look at it. Scenes do not nest,
// so a second BeginScene fails and leaves the first open. The call is logged before the check, so
// the log holds refused calls too.
HRESULT RefDevice::BeginScene() {
  Log("BeginScene");
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT RefDevice::EndScene() {
  Log("EndScene");
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Clears each rectangle through the backend, in memory, or both. Arguments are checked before
// anything is written, so asking for depth or stencil with no depth surface refuses the whole
// call, colour included. A rectangle that falls outside the viewport is skipped and the call still
// succeeds.
HRESULT RefDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
  Log("Clear(%u,0x%x,0x%08x)", count, flags, colour);
  if ((count != 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
      ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_))
    return D3DERR_INVALIDCALL;
  const D3DVIEWPORT8& vp = state_.viewport;
  D3DRECT whole{static_cast<int32_t>(vp.X), static_cast<int32_t>(vp.Y), static_cast<int32_t>(vp.X + vp.Width),
                static_cast<int32_t>(vp.Y + vp.Height)};
  if (count == 0) {
    rects = &whole;
    count = 1;
  }
  // Each rectangle is clipped to the viewport.
  for (DWORD i = 0; i < count; ++i) {
    D3DRECT r{std::max(rects[i].x1, whole.x1), std::max(rects[i].y1, whole.y1), std::min(rects[i].x2, whole.x2),
              std::min(rects[i].y2, whole.y2)};
    if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
    // The backend is given a null surface for whatever is not being cleared, and gets the
    // rectangle before the software fill narrows it to the surface size.
    if (backend_)
      backend_->Clear(flags & D3DCLEAR_TARGET ? renderTarget_.Get() : nullptr,
                      flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL) ? depthStencil_.Get() : nullptr, r, flags, colour,
                      z, stencil);
    if (!SoftwareDraws()) continue;
    auto fill = [&](RefSurface* s, bool depth) {
      // The rectangle has been clipped to the viewport but not yet to the surface, so this keeps
      // the writes below inside the surface's memory.
      r.x2 = std::min<int32_t>(r.x2, static_cast<int32_t>(s->Width()));
      r.y2 = std::min<int32_t>(r.y2, static_cast<int32_t>(s->Height()));
      UINT bpp = BytesPerPixel(s->Format());
      for (int32_t y = r.y1; y < r.y2; ++y)
        for (int32_t x = r.x1; x < r.x2; ++x) {
          uint8_t* p = s->Bits() + static_cast<size_t>(y) * s->Pitch() + static_cast<size_t>(x) * bpp;
          if (depth) {
            // Depth and stencil are cleared each only when asked for.
            bool clearDepth = flags & D3DCLEAR_ZBUFFER, clearStencil = flags & D3DCLEAR_STENCIL;
            if (clearDepth && clearStencil) {
              WriteDepthStencil(s->Format(), p, z, stencil);
            } else if (clearDepth) {
              WriteDepth(s->Format(), p, QuantiseDepth(s->Format(), z));
            } else {
              WriteStencil(s->Format(), p, stencil);
            }
          } else {
            WriteColor(s->Format(), p, colour);
          }
        }
    };
    if (flags & D3DCLEAR_TARGET) fill(renderTarget_.Get(), false);
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) fill(depthStencil_.Get(), true);
  }
  return D3D_OK;
}

// Completes the record with the shader and texture in force, then stores it. The draw calls come
// here only after Rasterise succeeds, so a failed draw leaves an entry in the call log but none
// among the draws.
HRESULT RefDevice::RecordDraw(DrawRecord record) {
  record.vertexShader = state_.vertexShader;
  record.texture0 = state_.textures[0].Get();
  draws_.push_back(std::move(record));
  return D3D_OK;
}

// Common end of all four draw calls: works out the vertex layout, gathers the streams, checks
// their reach and hands the draw to the backend, the software rasteriser or both. Callers must
// have refused a zero primitive count, because the last vertex is found as count - 1.
HRESULT RefDevice::Rasterise(const raster::DrawCall& given, const raster::StreamView* userVertices) {
  raster::DrawCall call = given;
  raster::VertexLayout layout;
  DWORD shader = state_.vertexShader;
  // Bit 0 tells the two kinds of handle apart: odd values are looked up among the created shaders,
  // even ones are read as FVF codes.
  const bool created = shader & 1;
  if (created) {
    auto it = vertexShaders_.find(shader);
    if (it == vertexShaders_.end()) return D3DERR_INVALIDCALL;
    // A shader's declaration says where its inputs are; its program, when
    // it has one, processes them, else the fixed-function pipeline does.
    call.program = it->second.program.get();
    layout = raster::LayoutFromDeclaration(it->second.declaration, !call.program);
  } else {
    layout = raster::LayoutFromFvf(shader);
  }
  raster::StreamViews streams;
  for (UINT i = 0; i < kMaxStreams; ++i) {
    const StreamSlot& slot = state_.streams[i];
    if (!slot.buffer) continue;
    const auto& bytes = static_cast<RefVertexBuffer*>(slot.buffer.Get())->Bytes();
    // The view points into the buffer's own memory without copying it. Slots with no buffer keep
    // an empty view, which the reach check below relies on if the layout reads them.
    streams[i] = {bytes.Data(), bytes.Length(), slot.stride};
  }
  // Only stream 0 is replaced; a declaration that reads other streams still gets the bound
  // buffers.
  if (userVertices) streams[0] = *userVertices;
  const UINT count = VertexCountFor(call.type, call.primitiveCount);
  UINT last = count - 1;
  // Indices may come in any order, so the furthest vertex is the largest index, not the last one.
  // Indices 5, 2, 9 with a first vertex of 100 need the streams to reach vertex 109.
  if (call.indices) last = *std::max_element(call.indices, call.indices + count);
  // Nothing is drawn from a layout the device cannot read, or from streams
  // without every vertex the call reaches. A created shader's declaration
  // then fails the draw; an FVF code draws nothing, as it always did.
  if (!layout.valid || uint64_t{call.firstVertex} + last > UINT32_MAX ||
      !raster::StreamsHoldVertices(layout, streams, call.firstVertex + last))
    return created ? D3DERR_INVALIDCALL : D3D_OK;
  if (backend_) {
    // The backend goes first, and its failure returns before the software path touches memory.
    HRESULT hr = backend_->Draw(state_, layout, streams, *renderTarget_, depthStencil_.Get(), call);
    if (FAILED(hr)) return hr;
  }
  if (SoftwareDraws()) raster::Draw(state_, layout, streams, *renderTarget_, depthStencil_.Get(), call);
  return D3D_OK;
}

// Checks stream 0 against the range the call reads, copies that range for the record, then draws.
// The state read is the device's own, so a stream set while a block is being recorded has no
// effect here.
HRESULT RefDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Log("DrawPrimitive(%u,%u,%u)", type, startVertex, primitiveCount);
  const StreamSlot& stream = state_.streams[0];
  if (!inScene_ || !ValidPrimitive(type) || primitiveCount == 0 || primitiveCount > kMaxPrimitives ||
      !stream.buffer || stream.stride == 0)
    return D3DERR_INVALIDCALL;
  const auto& bytes = static_cast<RefVertexBuffer*>(stream.buffer.Get())->Bytes();
  // Offsets are computed in 64 bits so that a huge start vertex cannot wrap past the check. Start
  // vertex 10 with 2 listed triangles at stride 24 gives 240 + 144, so the buffer needs 384 bytes.
  uint64_t first = uint64_t{startVertex} * stream.stride;
  uint64_t length = uint64_t{VertexCountFor(type, primitiveCount)} * stream.stride;
  if (first + length > bytes.Length()) return D3DERR_INVALIDCALL;
  DrawRecord r;
  r.call = "DrawPrimitive";
  r.type = type;
  r.primitiveCount = primitiveCount;
  r.stride = stream.stride;
  r.vertices.assign(bytes.Data() + first, bytes.Data() + first + length);
  if (HRESULT hr = Rasterise({type, primitiveCount, nullptr, startVertex}, nullptr); FAILED(hr)) return hr;
  return RecordDraw(std::move(r));
}

// Draws from the bound index buffer. The indices are checked against the vertex buffer itself;
// minIndex and vertexCount only choose which vertices are copied into the record.
HRESULT RefDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                        UINT primitiveCount) {
  Log("DrawIndexedPrimitive(%u,%u,%u,%u,%u)", type, minIndex, vertexCount, startIndex, primitiveCount);
  const StreamSlot& stream = state_.streams[0];
  if (!inScene_ || !ValidPrimitive(type) || primitiveCount == 0 || primitiveCount > kMaxPrimitives ||
      !stream.buffer || stream.stride == 0 || !state_.indices)
    return D3DERR_INVALIDCALL;
  auto* ib = static_cast<RefIndexBuffer*>(state_.indices.Get());
  bool wide = ib->Format() == D3DFMT_INDEX32;
  UINT indexCount = VertexCountFor(type, primitiveCount);
  uint64_t indexBytes = uint64_t{indexCount} * (wide ? 4 : 2);
  uint64_t indexStart = uint64_t{startIndex} * (wide ? 4 : 2);
  if (indexStart + indexBytes > ib->Bytes().Length()) return D3DERR_INVALIDCALL;
  DrawRecord r;
  r.call = "DrawIndexedPrimitive";
  r.type = type;
  r.primitiveCount = primitiveCount;
  r.stride = stream.stride;
  r.indices = ReadIndices(ib->Bytes().Data() + indexStart, indexCount, wide);
  // Every index, moved by the base vertex index, must name a vertex in the buffer.
  const auto& vb = static_cast<RefVertexBuffer*>(stream.buffer.Get())->Bytes();
  // Held in 64 bits so that adding an index cannot wrap round to a small, seemingly valid vertex.
  uint64_t base = state_.baseVertexIndex;
  uint64_t vertexLimit = vb.Length() / stream.stride;
  for (uint32_t index : r.indices)
    if (base + index >= vertexLimit) return D3DERR_INVALIDCALL;
  uint64_t first = (base + minIndex) * stream.stride;
  // The copied range is cut at the end of the buffer. With 100 bytes, a start at 80 and 48 bytes
  // asked for, 20 are kept; a start past the end keeps none.
  uint64_t length = std::min<uint64_t>(uint64_t{vertexCount} * stream.stride, vb.Length() - std::min<uint64_t>(first, vb.Length()));
  if (first < vb.Length()) r.vertices.assign(vb.Data() + first, vb.Data() + first + length);
  HRESULT hr = Rasterise({type, primitiveCount, r.indices.data(), state_.baseVertexIndex}, nullptr);
  if (FAILED(hr)) return hr;
  return RecordDraw(std::move(r));
}

// Draws straight from the caller's array, with a copy kept for the record. The array must hold
// every vertex the primitive count implies, as its size cannot be checked here.
HRESULT RefDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  Log("DrawPrimitiveUP(%u,%u,%u)", type, primitiveCount, stride);
  if (!inScene_ || !ValidPrimitive(type) || primitiveCount == 0 || primitiveCount > kMaxPrimitives ||
      !vertices || stride == 0)
    return D3DERR_INVALIDCALL;
  DrawRecord r;
  r.call = "DrawPrimitiveUP";
  r.type = type;
  r.primitiveCount = primitiveCount;
  r.stride = stride;
  const auto* v = static_cast<const uint8_t*>(vertices);
  r.vertices.assign(v, v + static_cast<size_t>(VertexCountFor(type, primitiveCount)) * stride);
  raster::StreamView user{v, r.vertices.size(), stride};
  HRESULT hr = Rasterise({type, primitiveCount, nullptr, 0}, &user);
  // Drawing from user memory unbinds stream 0 and the indices.
  state_.streams[0] = {};
  state_.indices.Reset();
  if (FAILED(hr)) return hr;
  return RecordDraw(std::move(r));
}

// Like DrawPrimitiveUP, but with the caller's indices as well. The record's vertices begin at
// minIndex while its indices stay as given, so a reader must subtract minIndex to match them.
HRESULT RefDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                          UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                          const void* vertices, UINT stride) {
  Log("DrawIndexedPrimitiveUP(%u,%u,%u,%u,%u)", type, minIndex, vertexCount, primitiveCount, stride);
  if (!inScene_ || !ValidPrimitive(type) || primitiveCount == 0 || primitiveCount > kMaxPrimitives ||
      !indices || !vertices || stride == 0 || vertexCount == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  DrawRecord r;
  r.call = "DrawIndexedPrimitiveUP";
  r.type = type;
  r.primitiveCount = primitiveCount;
  r.stride = stride;
  r.indices = ReadIndices(static_cast<const uint8_t*>(indices), VertexCountFor(type, primitiveCount),
                          indexFormat == D3DFMT_INDEX32);
  // The caller promises that the indices stay within minIndex .. minIndex + vertexCount.
  for (uint32_t index : r.indices)
    if (index < minIndex || index - minIndex >= vertexCount) return D3DERR_INVALIDCALL;
  const auto* v = static_cast<const uint8_t*>(vertices) + static_cast<size_t>(minIndex) * stride;
  r.vertices.assign(v, v + static_cast<size_t>(vertexCount) * stride);
  // Indices name vertices from the start of the caller's array.
  raster::StreamView user{static_cast<const uint8_t*>(vertices), (size_t{minIndex} + vertexCount) * stride, stride};
  HRESULT hr = Rasterise({type, primitiveCount, r.indices.data(), 0}, &user);
  state_.streams[0] = {};
  state_.indices.Reset();
  if (FAILED(hr)) return hr;
  return RecordDraw(std::move(r));
}

// Writes to the block being recorded, if there is one, and marks the stream in its mask; otherwise
// to the device. A null buffer or zero stride is accepted here, and on stream 0 makes the buffer
// draws fail later.
HRESULT RefDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  Log("SetStreamSource(%u,%s,%u)", stream, buffer ? "buffer" : "null", stride);
  if (stream >= kMaxStreams || stride > caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
  Target().streams[stream] = {ComPtr<IDirect3DVertexBuffer8>::Share(buffer), stride};
  if (recording_) recording_->mask.streams.set(stream);
  return D3D_OK;
}

// Reads the device's own state even while a block is being recorded. The detached pointer carries
// its own reference, which the caller must release.
HRESULT RefDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** out, UINT* stride) {
  if (stream >= kMaxStreams || !out || !stride) return D3DERR_INVALIDCALL;
  *out = ComPtr<IDirect3DVertexBuffer8>(state_.streams[stream].buffer).Detach();
  *stride = state_.streams[stream].stride;
  return D3D_OK;
}

// The buffer and its base vertex index are set together and share one mask flag, so a recorded
// block holds them as a pair. The base is used only when DrawIndexedPrimitive runs.
HRESULT RefDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) {
  Log("SetIndices(%s,%u)", buffer ? "buffer" : "null", baseVertexIndex);
  DeviceState& s = Target();
  s.indices = ComPtr<IDirect3DIndexBuffer8>::Share(buffer);
  s.baseVertexIndex = baseVertexIndex;
  if (recording_) recording_->mask.indices = true;
  return D3D_OK;
}

// Both outputs are required, and neither is written on failure. As in GetStreamSource, the caller
// owns the reference returned.
HRESULT RefDevice::GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertexIndex) {
  if (!out || !baseVertexIndex) return D3DERR_INVALIDCALL;
  *out = ComPtr<IDirect3DIndexBuffer8>(state_.indices).Detach();
  *baseVertexIndex = state_.baseVertexIndex;
  return D3D_OK;
}

}  // namespace gfx
