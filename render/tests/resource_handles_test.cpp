/*
 * Checks the ownership rules of the handle classes for vertex buffers, index buffers and cachable
 * textures. Live-object counters in the fake implementations show when a handle creates or deletes
 * what it holds, and inner scopes let the tests count again after the handles are destroyed.
 * Buffer handles are filled by a renderer's create call, while texture handles get their texture
 * from the process-wide display link and report their cache slot to it on destruction.
 */
#include "prismor/resource_handles.h"

#include <gtest/gtest.h>

#include "prismor/display_link.h"
#include "render/tests/fake_renderer.h"

namespace {

using prismor_test::FakeIndexBuffer;
using prismor_test::FakeRenderer;
using prismor_test::FakeVertexBuffer;

// A handle converts to 0 while empty and to 1 once it holds an implementation. Reset deletes the
// implementation at once, without waiting for the end of the scope.
TEST(ResourceHandles, BufferHandlesOwnTheirImplementation) {
  FakeRenderer r;
  {
    CVertexBuffer vb;
    EXPECT_EQ(static_cast<int>(vb), 0);
    ASSERT_EQ(r.CreateVertexBuffer(0, 96, 0x2, vb, 0, gfx::D3DPOOL_DEFAULT), 0);
    EXPECT_EQ(static_cast<int>(vb), 1);
    EXPECT_EQ(FakeVertexBuffer::live, 1);
    // A second create into the same handle deletes the first implementation.
    CVertexBufferBase* first = vb.Get();
    ASSERT_EQ(r.CreateVertexBuffer(0, 96, 0x2, vb, 0, gfx::D3DPOOL_DEFAULT), 0);
    EXPECT_NE(vb.Get(), first);
    EXPECT_EQ(FakeVertexBuffer::live, 1);

    CIndexBuffer ib;
    EXPECT_EQ(static_cast<int>(ib), 0);
    ASSERT_EQ(r.CreateIndexBuffer(64, ib, 0, gfx::D3DFMT_INDEX16, gfx::D3DPOOL_DEFAULT), 0);
    EXPECT_EQ(static_cast<int>(ib), 1);
    ib.Reset();
    EXPECT_EQ(static_cast<int>(ib), 0);
    EXPECT_EQ(FakeIndexBuffer::live, 0);
  }
  // The vertex buffer was never reset, so the count of 0 comes from the handle's destructor.
  EXPECT_EQ(FakeVertexBuffer::live, 0);
}

// A texture implementation that only counts its instances.
struct CountedTexture : CDirect3DTexture {
  // Shared by all instances, so a test can see how many textures exist without holding pointers to
  // them.
  static inline int live = 0;
  CountedTexture() { ++live; }
  ~CountedTexture() override { --live; }
  HRESULT Release() override { return 0; }
  HRESULT Load(unsigned short, const CString&, TextureLoadStyle) override { return 0; }
  HRESULT Load(unsigned short, int, TextureLoadStyle) override { return 0; }
  HRESULT Load(unsigned short, unsigned char*, int, bool) override { return 0; }
  HRESULT LoadEx(unsigned short, const CString&, bool) override { return 0; }
  HRESULT LoadBump(unsigned short, unsigned char*) override { return 0; }
  HRESULT GetSize(CSize&, UINT) override { return 0; }
  HRESULT GetTrueSize(CSize&) override { return 0; }
  HRESULT GetOriginalSize(CSize&) override { return 0; }
  HRESULT GetSurfaceLevel(UINT, CDirectDrawSurface&) override { return 0; }
  HRESULT Clamp(DWORD) override { return 0; }
  HRESULT Lock(D3DLOCKED_RECT&, D3DSURFACE_DESC&, UINT) override { return 0; }
  HRESULT Unlock() override { return 0; }
  HRESULT ChangeFormat(D3DFORMAT, DWORD*) override { return 0; }
  HRESULT CopyFromTexture(CDirect3DTexture*, DWORD*) override { return 0; }
  HRESULT GetPixelAt(D3DFORMAT, void*, int, int) override { return 0; }
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC&) override { return 0; }
  DWORD GetLevelCount() override { return 0; }
  void SetTileIndex(unsigned char) override {}
  unsigned char GetTileCount() override { return 1; }
  HRESULT LoadDDS(unsigned short, unsigned char*, int, bool) override { return 0; }
  operator IDirect3DTexture8*() override { return nullptr; }
  operator IDirect3DTexture8**() override { return nullptr; }
  operator IDirectDrawSurface7*() override { return nullptr; }
  operator IDirectDrawSurface7**() override { return nullptr; }
};

// At namespace scope so that the callback can reach it without a capture. It keeps its contents
// between runs, so the test clears it before use.
std::vector<int> removedSlots;

TEST(ResourceHandles, CachableTextureAsksTheDisplayAndTellsTheCache) {
  DisplayLink link;
  // The callback returns a raw pointer and the handle takes ownership of it, which is why the live
  // count falls back to 0 when the handles go.
  link.createTexture = [] { return static_cast<CDirect3DTexture*>(new CountedTexture); };
  link.removeCacheSlot = [](int slot) { removedSlots.push_back(slot); };
  // The link is process-wide, so the previous one is saved here and put back at the end. The
  // checks in between use EXPECT, which carries on after a failure, so the restore is still
  // reached.
  DisplayLink previous = SetDisplayLink(link);
  removedSlots.clear();
  {
    CachableTextureC plain;
    EXPECT_EQ(plain.GetCacheSlot(), -1);
    EXPECT_NE(plain.GetTexture(), nullptr);
    CachableTextureC cached(7);
    EXPECT_EQ(cached.GetCacheSlot(), 7);
    // The slot is read at destruction, so the cache hears 9 and not the 7 given at construction.
    cached.SetCacheSlot(9);
    // Both textures exist although only the first handle was asked for one: the constructor
    // fetches the texture, not GetTexture.
    EXPECT_EQ(CountedTexture::live, 2);
  }
  // Destruction tells the cache in reverse order of construction, -1 included.
  EXPECT_EQ(removedSlots, (std::vector<int>{9, -1}));
  EXPECT_EQ(CountedTexture::live, 0);

  // Without a display there is no texture, and nothing breaks.
  SetDisplayLink(DisplayLink{});
  {
    // The handle is also destroyed inside this scope, so its destructor too runs with both
    // callbacks empty.
    CachableTextureC empty;
    EXPECT_EQ(empty.GetTexture(), nullptr);
  }
  SetDisplayLink(previous);
}

TEST(ResourceHandles, AbstractSurfaceStartsWithAZeroDescription) {
  prismor_test::FakeSurface surface;
  CDDSurfaceDesc desc;
  // A non-zero value beforehand proves that GetDesc overwrites the caller's description rather
  // than leaving it as it was.
  desc.Width = 99;
  surface.GetDesc(desc);
  EXPECT_EQ(desc.Width, 0u);
  EXPECT_EQ(desc.Format, 0u);
}

}  // namespace
