// The texture cache's slots, sharing by id, path and image string id, the
// notices of handles that go, and the device-object cache, on the library's
// textures over the reference device.
#include "prismor/texture_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/dds_builder.h"
#include "testsupport/file_io.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/temp_dir.h"

namespace {

// The caches are global, so each test deletes them to let the next one start with slot 1 free.
// TearDown runs before the members are destroyed, so the textures go while the renderer still
// exists.
class TextureCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteTextureCache(); }

  // A 4 x 2 DDS file in the temporary folder.
  std::string WriteImage(const char* name) {
    const auto bytes = testsupport::dds::Argb32(4, 2, std::vector<uint32_t>(8, 0xFF00FF00));
    EXPECT_TRUE(testsupport::WriteFile(folder_ / name, bytes));
    return (folder_ / name).string();
  }
  // A missing handle or texture gives 0 x 0, so a failed load fails the size checks instead of
  // crashing.
  static CSize SizeOf(CachableTextureC* texture) {
    CSize size{0, 0};
    if (texture && texture->GetTexture()) texture->GetTexture()->GetSize(size, 0);
    return size;
  }

  testsupport::ReferenceRenderer renderer_;
  testsupport::TempDir folder_;
};

TEST_F(TextureCacheTest, SlotsAreTheLowestFreeIdsAndABareLookupTakesOne) {
  TextureCacheC* cache = GetTextureCache();
  EXPECT_EQ(cache->GetFreeSlotId(), 1);
  // Looking up an id alone marks it as taken even though nothing is stored, which is why the next
  // free id is 2.
  EXPECT_EQ(cache->GetTexture(1), nullptr);  // inserts id 1 with no handle
  EXPECT_EQ(cache->GetFreeSlotId(), 2);
  auto* handle = new CachableTextureC;
  // AddTexture picks the lowest free slot, returns it and records it in the handle. The cache then
  // owns the handle and frees it in TearDown.
  EXPECT_EQ(cache->AddTexture(handle), 2);
  EXPECT_EQ(handle->GetCacheSlot(), 2);
  EXPECT_EQ(cache->GetTexture(2), handle);
  EXPECT_EQ(cache->GetFreeSlotId(), 3);
}

TEST_F(TextureCacheTest, EverySlotTakenGivesTheFullSlot) {
  TextureCacheC* cache = GetTextureCache();
  // Bare lookups are enough to fill the cache, since each one inserts its id without making a
  // texture.
  for (int id = 1; id <= kLastCacheSlot; ++id) cache->GetTexture(id);
  EXPECT_EQ(cache->GetFreeSlotId(), kFullCacheSlot);
}

TEST_F(TextureCacheTest, LookupByIdWithFlagMakesAnEmptyHandleOnce) {
  TextureCacheC* cache = GetTextureCache();
  int existed = -1;
  // Passing the flag selects another overload: it makes an empty handle for an unknown id, where
  // the lookup by id alone stores null.
  CachableTextureC* first = cache->GetTexture(5, existed);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(existed, 0);
  EXPECT_EQ(first->GetCacheSlot(), 5);
  EXPECT_EQ(cache->GetTexture(5, existed), first);
  EXPECT_EQ(existed, 1);
}

TEST_F(TextureCacheTest, LookupByIdAndPathLoadsOnFirstUse) {
  const std::string path = WriteImage("b.dds");
  CachableTextureC* texture = GetTextureCache()->GetTexture(9, path);
  EXPECT_EQ(SizeOf(texture).cx, 4);
  // The id decides. With slot 9 filled, the path is not looked at, so a name with no file behind
  // it does no harm.
  EXPECT_EQ(GetTextureCache()->GetTextureEx(9, "elsewhere.dds", false), texture);  // present: nothing loaded
}

TEST_F(TextureCacheTest, APathKeepsItsSlotAndAnotherSpellingGetsAnother) {
  const std::string path = WriteImage("a.dds");
  int existed = -1;
  CachableTextureC* first = GetTextureCache()->GetTexture(path, &existed);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(existed, 0);
  EXPECT_EQ(SizeOf(first).cx, 4);
  EXPECT_EQ(SizeOf(first).cy, 2);
  EXPECT_EQ(first->GetCacheSlot(), 1);
  // The exact path string is the key, so asking again finds the same handle and loads nothing.
  EXPECT_EQ(GetTextureCache()->GetTexture(path, &existed), first);
  EXPECT_EQ(existed, 1);
  const std::string other = (folder_ / "A.dds").string();  // the same file, found without regard to case
  // The key is compared with regard to letter case while the file is found without it, so one file
  // ends up loaded twice, in slots 1 and 2.
  CachableTextureC* second = GetTextureCache()->GetTexture(other, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetCacheSlot(), 2);
  EXPECT_EQ(SizeOf(second).cx, 4);
}

TEST_F(TextureCacheTest, AHandleItsOwnerDestroysLeavesItsSlotTakenAndEmpty) {
  const std::string path = WriteImage("a.dds");
  CachableTextureC* texture = GetTextureCache()->GetTexture(path, nullptr);
  ASSERT_NE(texture, nullptr);
  const int slot = texture->GetCacheSlot();
  delete texture;  // tells the cache through RemoveMe
  int existed = -1;
  // The path still leads to its slot, so the flag says 1 although the handle is gone. Callers have
  // to test the pointer and not rely on the flag.
  EXPECT_EQ(GetTextureCache()->GetTexture(path, &existed), nullptr);
  EXPECT_EQ(existed, 1);
  EXPECT_TRUE(GetTextureCache()->HasSlot(slot));
  EXPECT_EQ(GetTextureCache()->GetTexture(slot, existed), nullptr);
  EXPECT_EQ(existed, 1);
  // The emptied slot is not handed out again: with slot 1 vacated, the next free id is still 2.
  EXPECT_EQ(GetTextureCache()->GetFreeSlotId(), slot + 1);
}

TEST_F(TextureCacheTest, RemoveMeAnswersForPresentIdsOnly) {
  TextureCacheC* cache = GetTextureCache();
  cache->GetTexture(3);
  EXPECT_FALSE(cache->RemoveMe(-1));
  EXPECT_FALSE(cache->RemoveMe(4));
  // The answer tells whether the id is present, not whether it had a handle: id 3 came from a bare
  // lookup and held null. The id stays in the cache afterwards.
  EXPECT_TRUE(cache->RemoveMe(3));
  EXPECT_TRUE(cache->HasSlot(3));
  // A handle outside the cache tells it too, and is refused.
  EXPECT_FALSE(RemoveFromTextureCache(-1));
}

TEST_F(TextureCacheTest, ImageStringIdsAreTheirOwnKeys) {
  TextureCacheC* cache = GetTextureCache();
  // The cast to short selects the overload for image string ids. The id itself, here negative,
  // becomes the slot.
  CachableTextureC* texture = cache->GetTexture(short(-3), nullptr, 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetCacheSlot(), -3);
  EXPECT_TRUE(cache->HasSlot(-3));
  EXPECT_EQ(cache->GetTexture(short(-3), nullptr, 0), texture);
  // Negative ids do not use up the numbering, which still starts at 1.
  EXPECT_EQ(cache->GetFreeSlotId(), 1);
}

TEST_F(TextureCacheTest, ASecondCacheStartsANewPathTableAndFreesOnlyItsOwn) {
  const std::string path = WriteImage("a.dds");
  CachableTextureC* first = GetTextureCache()->GetTexture(path, nullptr);
  {
    // Constructing any cache resets the path table that all caches share, so the first cache
    // forgets its paths but keeps its handles.
    TextureCacheC second;  // the class's path table starts again
    int existed = -1;
    // The first cache no longer knows the path, so it loads the file again into a new handle and
    // reports 0.
    CachableTextureC* again = GetTextureCache()->GetTexture(path, &existed);
    EXPECT_NE(again, first);
    EXPECT_EQ(existed, 0);
  }
  // The second cache freed its table; lookups still work on a new one.
  int existed = -1;
  // The table went with the second cache when the block ended, so this lookup has to start a new
  // one and again finds no entry.
  EXPECT_NE(GetTextureCache()->GetTexture(path, &existed), nullptr);
  EXPECT_EQ(existed, 0);
  DeleteTextureCache();
  EXPECT_FALSE(TextureCacheExists());
}

// Counts its destructions in an int owned by the test, which must outlive the object.
struct CountedObject : CDXObject {
  explicit CountedObject(int* deleted) : deleted(deleted) {}
  ~CountedObject() override { ++*deleted; }
  int* deleted;
};

TEST_F(TextureCacheTest, DeviceObjectsAreOverwrittenNotFreedAndGoWithTheCaches) {
  int deletedP = 0, deletedQ = 0;
  auto* p = new CountedObject(&deletedP);
  auto* q = new CountedObject(&deletedQ);
  DeviceObjectCacheC* cache = GetDeviceObjectCache();
  EXPECT_EQ(cache->AddObject(p, 7), 1);
  // Adding under an id in use replaces the pointer without deleting the old object, so p belongs
  // to the test again and is deleted by hand below.
  EXPECT_EQ(cache->AddObject(q, 7), 1);
  EXPECT_EQ(cache->GetObjectA(7), q);
  EXPECT_EQ(cache->GetObjectA(8), nullptr);
  // Without an id the object is refused with -1 and not kept, as deletedP staying 0 after the
  // caches are gone confirms.
  EXPECT_EQ(cache->AddObject(p), -1);
  // This one call also deletes the device-object cache and the objects it still holds, here q.
  DeleteTextureCache();
  EXPECT_EQ(deletedQ, 1);
  EXPECT_EQ(deletedP, 0);
  delete p;
  EXPECT_FALSE(DeviceObjectCacheExists());
}

TEST_F(TextureCacheTest, DeletingTheCachesFreesEveryHandleQuietly) {
  DeleteTextureCache();  // neither exists: nothing happens
  // The Exists functions only ask, whereas GetTextureCache makes a cache when there is none, as
  // the last check of this test relies on.
  EXPECT_FALSE(TextureCacheExists());
  EXPECT_FALSE(DeviceObjectCacheExists());
  int existed = 0;
  GetTextureCache()->GetTexture(1, existed);
  GetTextureCache()->GetTexture(2, existed);
  DeleteTextureCache();  // each handle's notice finds the deleting flag set
  EXPECT_FALSE(TextureCacheExists());
  EXPECT_EQ(GetTextureCache()->GetFreeSlotId(), 1);  // a fresh, empty cache
}

}  // namespace
