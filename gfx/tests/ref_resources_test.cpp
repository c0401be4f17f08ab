/*
 * Creates textures, surfaces and buffers on the fixture's device and checks their sizes, their
 * locks, copies between them and the memory they take up. Most of the cases sit on a limit: the
 * last value that is accepted, then the first that is refused. Locks come in pairs, because a
 * resource that is still locked refuses another lock. Arithmetic that would wrap in 32 bits has to
 * be refused rather than give a small, wrong size.
 */
#include <cstring>

#include "gfx/tests/ref_fixture.h"

namespace gfx {
namespace {

using testing::RefDeviceTest;

TEST_F(RefDeviceTest, TextureLevelsSizesAndPitch) {
  // A levels value of 0 asks for the full chain down to 1 x 1: 256 halves eight times, giving 9
  // levels. Sizes round down, so 100 x 30 goes to 50 x 15 and then 25 x 7. The pitch is not
  // padded: six 3-byte pixels take 18 bytes, and three rows 54.
  struct Case {
    UINT w, h, levels;
    D3DFORMAT format;
    UINT expectLevels, lastW, lastH, pitch0, size0;
  } cases[] = {
      {256, 64, 0, D3DFMT_A8R8G8B8, 9, 1, 1, 1024, 65536},
      {100, 30, 3, D3DFMT_R5G6B5, 3, 25, 7, 200, 6000},
      {16, 16, 0, D3DFMT_DXT1, 5, 1, 1, 32, 128},   // 4 x 4 blocks of 8 bytes
      {8, 4, 1, D3DFMT_DXT5, 1, 8, 4, 32, 32},      // 2 x 1 blocks of 16 bytes
      {6, 3, 1, D3DFMT_R8G8B8, 1, 6, 3, 18, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ComPtr<IDirect3DTexture8> tex;
    ASSERT_EQ(device_->CreateTexture(c.w, c.h, c.levels, 0, c.format, D3DPOOL_MANAGED, tex.Put()), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), c.expectLevels);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(tex->GetLevelDesc(c.expectLevels - 1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.lastW);
    EXPECT_EQ(desc.Height, c.lastH);
    EXPECT_EQ(desc.Type, D3DRTYPE_TEXTURE);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    ASSERT_EQ(tex->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Size, c.size0);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<UINT>(lr.Pitch), c.pitch0);
    EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
    // The level count is itself one past the last valid level.
    EXPECT_EQ(tex->GetLevelDesc(c.expectLevels, &desc), D3DERR_INVALIDCALL);
  }
}

TEST_F(RefDeviceTest, ResourceCreationErrors) {
  ComPtr<IDirect3DTexture8> tex;
  EXPECT_EQ(device_->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put()), D3DERR_INVALIDCALL);
  // A 4 x 4 texture has only three levels: 4, 2 and 1.
  EXPECT_EQ(device_->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put()), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateTexture(8192, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put()),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, tex.Put()), D3DERR_INVALIDCALL);
  // None of the refused calls may have left an object behind.
  EXPECT_FALSE(tex);
  ComPtr<IDirect3DVertexBuffer8> vb;
  EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, vb.Put()), D3DERR_INVALIDCALL);
  // 8 bytes cannot hold even one XYZ vertex of 12 bytes.
  EXPECT_EQ(device_->CreateVertexBuffer(8, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, vb.Put()), D3DERR_INVALIDCALL);
  ComPtr<IDirect3DIndexBuffer8> ib;
  EXPECT_EQ(device_->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, ib.Put()), D3DERR_INVALIDCALL);
  ComPtr<IDirect3DSurface8> s;
  EXPECT_EQ(device_->CreateDepthStencilSurface(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, s.Put()),
            D3DERR_INVALIDCALL);
  // Sizes whose bytes do not fit the 32-bit size are refused instead of
  // getting a wrapped-round (too small) pixel array.
  EXPECT_EQ(device_->CreateImageSurface(0x40000001, 1, D3DFMT_A8R8G8B8, s.Put()), D3DERR_INVALIDCALL);
  // 2^16 x 2^16 x 4 bytes is 2^34, which is 0 in 32 bits.
  EXPECT_EQ(device_->CreateImageSurface(0x10000, 0x10000, D3DFMT_A8R8G8B8, s.Put()), D3DERR_INVALIDCALL);
  // Rounding the width up to whole blocks can wrap too: 0xFFFFFFFF + 3 is 2 in 32 bits, which
  // would give no blocks at all.
  EXPECT_EQ(device_->CreateImageSurface(0xFFFFFFFF, 4, D3DFMT_DXT1, s.Put()), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateRenderTarget(0x10000, 0x10000, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, s.Put()),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateDepthStencilSurface(0x10000, 0x10000, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, s.Put()),
            D3DERR_INVALIDCALL);
  EXPECT_FALSE(s);
}

TEST_F(RefDeviceTest, SurfaceLocksWithRectangles) {
  ComPtr<IDirect3DSurface8> s;
  ASSERT_EQ(device_->CreateImageSurface(8, 4, D3DFMT_R5G6B5, s.Put()), D3D_OK);
  D3DLOCKED_RECT whole, part;
  ASSERT_EQ(s->LockRect(&whole, nullptr, 0), D3D_OK);
  // Eight pixels of 2 bytes.
  EXPECT_EQ(whole.Pitch, 16);
  // A second lock while locked fails; so does an unlock while unlocked.
  EXPECT_EQ(s->LockRect(&part, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);

  RECT r{3, 2, 5, 4};
  ASSERT_EQ(s->LockRect(&part, &r, D3DLOCK_READONLY), D3D_OK);
  // The pointer starts at the rectangle's corner: two rows of 16 bytes and three pixels of 2, so
  // 38. This compares with the address from the earlier lock, so the pixels must not move between
  // locks.
  EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), 2 * 16 + 3 * 2);
  s->UnlockRect();

  // In turn: wider than the surface, a negative edge, zero width, and bottom above top.
  for (RECT bad : {RECT{0, 0, 9, 4}, RECT{-1, 0, 2, 2}, RECT{4, 2, 4, 3}, RECT{0, 3, 2, 1}}) {
    EXPECT_EQ(s->LockRect(&part, &bad, 0), D3DERR_INVALIDCALL);
  }
  // A depth buffer that is not the lockable format cannot be locked.
  ComPtr<IDirect3DSurface8> depth;
  // The fixture's depth buffer is D3DFMT_D16, not D3DFMT_D16_LOCKABLE.
  ASSERT_EQ(device_->GetDepthStencilSurface(depth.Put()), D3D_OK);
  EXPECT_EQ(depth->LockRect(&part, nullptr, 0), D3DERR_INVALIDCALL);
}

TEST_F(RefDeviceTest, BufferLocksStayInsideTheBuffer) {
  ComPtr<IDirect3DVertexBuffer8> vb;
  ASSERT_EQ(device_->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, vb.Put()), D3D_OK);
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 96u);
  EXPECT_EQ(desc.FVF, static_cast<DWORD>(D3DFVF_XYZ));
  EXPECT_EQ(desc.Format, D3DFMT_VERTEXDATA);
  uint8_t* base = nullptr;
  uint8_t* data = nullptr;
  // Offset 0 and size 0 lock everything. The address is kept to measure later offsets against.
  ASSERT_EQ(vb->Lock(0, 0, &base, 0), D3D_OK);
  vb->Unlock();
  // 90 + 6 = 96 ends exactly at the end of the buffer. One byte more is refused below.
  ASSERT_EQ(vb->Lock(90, 6, &data, 0), D3D_OK);
  EXPECT_EQ(data - base, 90);
  vb->Unlock();
  EXPECT_EQ(vb->Lock(90, 7, &data, 0), D3DERR_INVALIDCALL);
  // A failed lock clears the pointer, so the address from the previous lock does not linger.
  EXPECT_EQ(data, nullptr);
  // Size 0 does not excuse an offset beyond the end.
  EXPECT_EQ(vb->Lock(97, 0, &data, 0), D3DERR_INVALIDCALL);

  ComPtr<IDirect3DIndexBuffer8> ib;
  ASSERT_EQ(device_->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, ib.Put()), D3D_OK);
  D3DINDEXBUFFER_DESC idesc;
  ASSERT_EQ(ib->GetDesc(&idesc), D3D_OK);
  EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
  EXPECT_EQ(idesc.Pool, D3DPOOL_SYSTEMMEM);
  // Deliberately left locked, so that the next lock is refused.
  EXPECT_EQ(ib->Lock(4, 0, &data, 0), D3D_OK);
  EXPECT_EQ(ib->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);  // already locked
}

TEST_F(RefDeviceTest, CopyRectsBetweenSurfaces) {
  ComPtr<IDirect3DSurface8> src, dst, other;
  ASSERT_EQ(device_->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, src.Put()), D3D_OK);
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, dst.Put()), D3D_OK);
  ASSERT_EQ(device_->CreateImageSurface(8, 8, D3DFMT_R5G6B5, other.Put()), D3D_OK);
  D3DLOCKED_RECT lr;
  src->LockRect(&lr, nullptr, 0);
  // Each pixel carries its own index y * 4 + x in the low byte, so a copied pixel tells where it
  // came from.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.pBits)[i] = 0xFF000000u | i;
  src->UnlockRect();

  // The first rectangle is two pixels wide and one high, moving source pixels 5 and 6 to (5, 6)
  // and (6, 6). The second moves the single pixel (0, 3), index 12 or 0x0C, to the origin.
  RECT rects[] = {{1, 1, 3, 2}, {0, 3, 1, 4}};
  POINT points[] = {{5, 6}, {0, 0}};
  ASSERT_EQ(device_->CopyRects(src.Get(), rects, 2, dst.Get(), points), D3D_OK);
  auto* d = static_cast<RefSurface*>(dst.Get());
  EXPECT_EQ(d->PixelAt(5, 6), 0xFF000005u);
  EXPECT_EQ(d->PixelAt(6, 6), 0xFF000006u);
  EXPECT_EQ(d->PixelAt(0, 0), 0xFF00000Cu);
  // One past the copied pair, so still zero as created.
  EXPECT_EQ(d->PixelAt(7, 6), 0u);

  // Without rectangles the whole source lands at the origin.
  ASSERT_EQ(device_->CopyRects(src.Get(), nullptr, 0, dst.Get(), nullptr), D3D_OK);
  EXPECT_EQ(d->PixelAt(3, 3), 0xFF00000Fu);

  // Format mismatch and a rectangle that leaves the destination change nothing.
  EXPECT_EQ(device_->CopyRects(src.Get(), nullptr, 0, other.Get(), nullptr), D3DERR_INVALIDCALL);
  // The first rectangle fits at (7, 7), but the second would reach 6 + 4 = 10 on an 8-pixel
  // surface. All rectangles must be checked before any is copied, or pixel (7, 7) would change.
  RECT two[] = {{0, 0, 1, 1}, {0, 0, 4, 4}};
  POINT off[] = {{7, 7}, {6, 6}};
  EXPECT_EQ(device_->CopyRects(src.Get(), two, 2, dst.Get(), off), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->PixelAt(7, 7), 0u);
  // A destination point so far out that the rectangle would end past the
  // largest coordinate is refused, not wrapped round.
  RECT one[] = {{0, 0, 4, 4}};
  // 0x7FFFFFFE + 4 overflows a signed 32-bit coordinate. The two points try this once in x and
  // once in y.
  POINT far[] = {{0x7FFFFFFE, 0}, {0, 0x7FFFFFFE}};
  EXPECT_EQ(device_->CopyRects(src.Get(), one, 1, dst.Get(), &far[0]), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CopyRects(src.Get(), one, 1, dst.Get(), &far[1]), D3DERR_INVALIDCALL);
}

TEST_F(RefDeviceTest, AvailableTextureMemoryFollowsAllocations) {
  UINT before = device_->GetAvailableTextureMem();
  // The swap chain takes its share; the rest is reported in whole megabytes.
  EXPECT_EQ(before, 63u << 20);
  {
    ComPtr<IDirect3DTexture8> tex;
    ASSERT_EQ(device_->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put()), D3D_OK);
    // 1024 x 1024 pixels of 4 bytes are exactly 4 MB. A managed texture counts against the total
    // like any other texture memory.
    EXPECT_EQ(device_->GetAvailableTextureMem(), before - (4u << 20));
    ComPtr<IDirect3DSurface8> image;  // system memory does not count
    ASSERT_EQ(device_->CreateImageSurface(1024, 1024, D3DFMT_A8R8G8B8, image.Put()), D3D_OK);
    EXPECT_EQ(device_->GetAvailableTextureMem(), before - (4u << 20));
  }
  // Leaving the block released the texture, so its 4 MB must have been given back.
  EXPECT_EQ(device_->GetAvailableTextureMem(), before);
}

}  // namespace
}  // namespace gfx
