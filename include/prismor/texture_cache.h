// The process-wide caches: textures handed out by slot id, by file path or by
// image string id, loaded the first time their slot is asked for; and a
// plain id-to-object table for any device object. Both are made on first use
// and deleted together by DeleteTextureCache, which the display calls when
// it gives up its device objects.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "prismor/resource_handles.h"

// Slot ids the cache hands out lie in 1 to kLastCacheSlot; when all are
// taken every new slot is kFullCacheSlot.
inline constexpr int kLastCacheSlot = 0xFFFE;
inline constexpr int kFullCacheSlot = 70000;

// The slot a texture path was given.
class PRISMOR_API CCachHelperObj {
 public:
  explicit CCachHelperObj(int slot) : m_slot(slot) {}
  virtual ~CCachHelperObj() = default;
  int GetSlot() const { return m_slot; }

 private:
  int m_slot;
};

// Texture paths, compared exactly, to their slots; owns its entries.
class PRISMOR_API CacheHelper {
 public:
  CacheHelper() = default;
  CacheHelper(const CacheHelper&) = delete;
  CacheHelper& operator=(const CacheHelper&) = delete;
  virtual ~CacheHelper();

  // The entry of the path, null when it has none yet.
  CCachHelperObj* Lookup(const std::string& path) const;
  // Gives the path an entry for the slot (an entry it had is deleted).
  CCachHelperObj* SetAt(const std::string& path, int slot);

 private:
  std::map<std::string, CCachHelperObj*> m_entries;
};

// Callers lock a cache with Lock/Unlock; no member locks anything itself.
class PRISMOR_API TextureCacheC {
 public:
  // Starts a new, empty path table for the class.
  TextureCacheC();
  TextureCacheC(const TextureCacheC&) = delete;
  TextureCacheC& operator=(const TextureCacheC&) = delete;
  // Deletes every handle held, then the path table when it is still the one
  // this cache started.
  virtual ~TextureCacheC();

  void Lock() { m_lock.lock(); }
  void Unlock() { m_lock.unlock(); }

  // The lowest id from 1 that is not a key, up to kLastCacheSlot; else kFullCacheSlot.
  int GetFreeSlotId() const;
  // Stores the handle under a free id and returns that id.
  int AddTexture(CachableTextureC* texture);
  // The pointer under the id; an absent id is inserted with null.
  CachableTextureC* GetTexture(int id);
  // Flag 1; an absent id gets a new empty handle and flag 0 (the caller loads it).
  CachableTextureC* GetTexture(int id, int& existed);
  // An absent id gets a new handle loaded from the path.
  CachableTextureC* GetTexture(int id, const CString& path);
  // The same, loaded with LoadEx and the half flag.
  CachableTextureC* GetTextureEx(int id, const CString& path, bool half);
  // By path, on the process-wide cache: the same path always gives the same
  // slot and handle. *existed (when given) is 0 when the handle was made now.
  CachableTextureC* GetTexture(const CString& path, int* existed);
  // By image string id (the key is the id); made and loaded from the image
  // path of the id on first use.
  CachableTextureC* GetTexture(short imageId, platform::HINSTANCE unusedModule, int unused);
  // A handle's notice that it is gone: its pointer becomes null and the id
  // stays taken. True while the caches are being deleted; false for a
  // negative id and an id that is not a key.
  bool RemoveMe(int id);

  size_t SlotCount() const { return m_textures.size(); }
  bool HasSlot(int id) const { return m_textures.count(id) != 0; }

 protected:
  // Stores the handle under the id (a new empty handle when null), inserting
  // or overwriting; a handle that was there is neither freed nor told.
  CachableTextureC* AddTexture(int id, CachableTextureC* texture);

 private:
  CachableTextureC* CreateLoaded(int id, const CString& path, bool ex, bool half);

  std::recursive_mutex m_lock;
  std::map<int, CachableTextureC*> m_textures;
  unsigned m_pathTableGeneration;
};

// A plain id-to-object table that owns its objects.
class PRISMOR_API DeviceObjectCacheC {
 public:
  DeviceObjectCacheC() = default;
  DeviceObjectCacheC(const DeviceObjectCacheC&) = delete;
  DeviceObjectCacheC& operator=(const DeviceObjectCacheC&) = delete;
  // Deletes every object held.
  virtual ~DeviceObjectCacheC();

  void Lock() { m_lock.lock(); }
  void Unlock() { m_lock.unlock(); }

  // Stores the object under the id (an object there before is not deleted); 1.
  int AddObject(CDXObject* object, int id);
  // Stores nothing: -1.
  int AddObject(CDXObject* object);
  CDXObject* GetObjectA(int id) const;

 private:
  std::recursive_mutex m_lock;
  std::map<int, CDXObject*> m_objects;
};

PRISMOR_API TextureCacheC* GetTextureCache();
PRISMOR_API DeviceObjectCacheC* GetDeviceObjectCache();
// Deletes both caches (when they exist); the next Get makes fresh ones.
PRISMOR_API void DeleteTextureCache();
// The process-wide cache's RemoveMe, when that cache exists; false otherwise.
PRISMOR_API bool RemoveFromTextureCache(int slot);
// Whether the process-wide caches exist (for tests).
PRISMOR_API bool TextureCacheExists();
PRISMOR_API bool DeviceObjectCacheExists();
