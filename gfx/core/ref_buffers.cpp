/*
 * Implements vertex and index buffers as byte arrays that allow one lock at a time. Each Create
 * checks its arguments and builds the description, and Lock and Unlock then go to the BufferBytes
 * member, which checks the range and raises the content version at each unlock.
 */
#include "gfx/core/ref_buffers.h"

namespace gfx {

HRESULT BufferBytes::Lock(UINT offset, UINT size, uint8_t** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (locked_ || offset > bytes_.size()) return D3DERR_INVALIDCALL;
  // Size 0 means the rest of the buffer: offset 40 of 100 bytes locks 60. The offset check above
  // keeps the subtraction from wrapping.
  if (size == 0) size = static_cast<UINT>(bytes_.size()) - offset;
  // Compared by subtraction because offset + size could wrap around in 32 bits and pass.
  if (size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
  *data = bytes_.data() + offset;
  locked_ = true;
  return D3D_OK;
}

HRESULT BufferBytes::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // The lock flags do not reach this class, so the version also rises after a lock that only read.
  ++version_;
  return D3D_OK;
}

ComPtr<RefVertexBuffer> RefVertexBuffer::Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                std::shared_ptr<ResourceTracker> tracker) {
  if (length == 0) return nullptr;
  D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
  // A new object starts with one reference, which Adopt takes over without adding another.
  return ComPtr<RefVertexBuffer>::Adopt(new RefVertexBuffer(desc, std::move(tracker)));
}

RefVertexBuffer::RefVertexBuffer(const D3DVERTEXBUFFER_DESC& desc, std::shared_ptr<ResourceTracker> tracker)
    : desc_(desc), bytes_(desc.Size), tracked_(std::move(tracker), desc.Pool, desc.Size, false) {}

HRESULT RefVertexBuffer::Lock(UINT offset, UINT size, uint8_t** data, DWORD) {
  return bytes_.Lock(offset, size, data);
}

HRESULT RefVertexBuffer::Unlock() { return bytes_.Unlock(); }

HRESULT RefVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

ComPtr<RefIndexBuffer> RefIndexBuffer::Create(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              std::shared_ptr<ResourceTracker> tracker) {
  if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return nullptr;
  D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
  return ComPtr<RefIndexBuffer>::Adopt(new RefIndexBuffer(desc, std::move(tracker)));
}

RefIndexBuffer::RefIndexBuffer(const D3DINDEXBUFFER_DESC& desc, std::shared_ptr<ResourceTracker> tracker)
    : desc_(desc), bytes_(desc.Size), tracked_(std::move(tracker), desc.Pool, desc.Size, false) {}

HRESULT RefIndexBuffer::Lock(UINT offset, UINT size, uint8_t** data, DWORD) {
  return bytes_.Lock(offset, size, data);
}

HRESULT RefIndexBuffer::Unlock() { return bytes_.Unlock(); }

HRESULT RefIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

}  // namespace gfx
