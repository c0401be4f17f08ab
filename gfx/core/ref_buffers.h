// The reference device's vertex and index buffers: bytes in memory.
#pragma once
#include <memory>
#include <vector>

#include "gfx/d3d8/d3d8_resources.h"
#include "gfx/core/ref_resource_tracker.h"

namespace gfx {

// Lock bookkeeping shared by both buffer kinds.
class BufferBytes {
 public:
  explicit BufferBytes(UINT length) : bytes_(length) {}
  HRESULT Lock(UINT offset, UINT size, uint8_t** data);
  HRESULT Unlock();
  UINT Length() const { return static_cast<UINT>(bytes_.size()); }
  const uint8_t* Data() const { return bytes_.data(); }
  bool IsLocked() const { return locked_; }
  // Counts every unlock, so that a device knows to upload the bytes again.
  uint64_t ContentVersion() const { return version_; }
  DeviceSlot& Slot() const { return slot_; }

 private:
  std::vector<uint8_t> bytes_;
  bool locked_ = false;
  uint64_t version_ = 1;
  mutable DeviceSlot slot_;
};

class RefVertexBuffer : public RefCountedImpl<IDirect3DVertexBuffer8> {
 public:
  // Null for a zero length.
  static ComPtr<RefVertexBuffer> Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        std::shared_ptr<ResourceTracker> tracker);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, uint8_t** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  const BufferBytes& Bytes() const { return bytes_; }

 private:
  RefVertexBuffer(const D3DVERTEXBUFFER_DESC& desc, std::shared_ptr<ResourceTracker> tracker);
  D3DVERTEXBUFFER_DESC desc_;
  BufferBytes bytes_;
  TrackedResource tracked_;
};

class RefIndexBuffer : public RefCountedImpl<IDirect3DIndexBuffer8> {
 public:
  // Null for a zero length or a format other than 16- or 32-bit indices.
  static ComPtr<RefIndexBuffer> Create(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       std::shared_ptr<ResourceTracker> tracker);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, uint8_t** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  const BufferBytes& Bytes() const { return bytes_; }
  D3DFORMAT Format() const { return desc_.Format; }

 private:
  RefIndexBuffer(const D3DINDEXBUFFER_DESC& desc, std::shared_ptr<ResourceTracker> tracker);
  D3DINDEXBUFFER_DESC desc_;
  BufferBytes bytes_;
  TrackedResource tracked_;
};

}  // namespace gfx
