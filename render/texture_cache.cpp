// The texture cache, its shared path table, and the device-object cache.
#include "prismor/texture_cache.h"

#include <utility>

#include "outside/utils/registry.h"

namespace {

// Both process-wide caches are made on first use by their getters and deleted together by
// DeleteTextureCache.
TextureCacheC* gTextureCache = nullptr;
DeviceObjectCacheC* gDeviceObjectCache = nullptr;
// True only while DeleteTextureCache runs; RemoveMe then answers true without touching its map.
bool gDeletingCaches = false;

// The path table is shared by every texture cache. Each cache that starts
// one remembers its generation, so that only that cache frees it, and only
// while no later cache has replaced it.
CacheHelper* gPathTable = nullptr;
unsigned gPathTableGeneration = 0;

constexpr unsigned short kLoadHint = 7;
constexpr unsigned short kLoadExHint = 3;

// Gives the smallest slot from 1 up whose key is absent: with keys 1, 2 and 4 it returns 3. Only
// the key counts, so a slot whose texture has been cleared to null is still taken.
int LowestFreeSlot(const std::map<int, CachableTextureC*>& textures) {
  for (int id = 1; id <= kLastCacheSlot; ++id)
    if (textures.find(id) == textures.end()) return id;
  return kFullCacheSlot;
}

}  // namespace

CacheHelper::~CacheHelper() {
  for (auto& [path, entry] : m_entries) delete entry;
}

CCachHelperObj* CacheHelper::Lookup(const std::string& path) const {
  auto it = m_entries.find(path);
  return it == m_entries.end() ? nullptr : it->second;
}

// A new path starts as a null pointer, so the delete does nothing. For a known path the old entry
// is freed, and pointers that Lookup gave out for it must no longer be used.
CCachHelperObj* CacheHelper::SetAt(const std::string& path, int slot) {
  CCachHelperObj*& entry = m_entries[path];
  delete entry;
  entry = new CCachHelperObj(slot);
  return entry;
}

// Starting a cache drops the former table with its path-to-slot entries. If an older cache holds
// generation 1 and this one gets 2, the older destructor compares 1 with 2 and leaves the new
// table alone.
TextureCacheC::TextureCacheC() {
  delete gPathTable;
  gPathTable = new CacheHelper;
  m_pathTableGeneration = ++gPathTableGeneration;
}

TextureCacheC::~TextureCacheC() {
  // A handle's destructor tells its cache; the entry is emptied first so
  // that the notice finds nothing to clear, whichever cache it reaches.
  for (auto& [id, texture] : m_textures) delete std::exchange(texture, nullptr);
  m_textures.clear();
  if (m_pathTableGeneration == gPathTableGeneration) {
    delete gPathTable;
    gPathTable = nullptr;
  }
}

int TextureCacheC::GetFreeSlotId() const { return LowestFreeSlot(m_textures); }

int TextureCacheC::AddTexture(CachableTextureC* texture) {
  const int id = GetFreeSlotId();
  AddTexture(id, texture);
  return id;
}

// The map owns the stored texture from here on, as the destructor deletes it. A null argument asks
// for a fresh handle made for this slot.
CachableTextureC* TextureCacheC::AddTexture(int id, CachableTextureC* texture) {
  if (texture)
    texture->SetCacheSlot(id);
  else
    texture = new CachableTextureC(id);
  m_textures[id] = texture;
  return texture;
}

CachableTextureC* TextureCacheC::GetTexture(int id) { return m_textures[id]; }

CachableTextureC* TextureCacheC::GetTexture(int id, int& existed) {
  existed = 1;
  if (m_textures.find(id) == m_textures.end()) {
    AddTexture(id, nullptr);
    existed = 0;
  }
  return m_textures[id];
}

// Loading happens only when the slot has no key yet. A later call with another path for the same
// id gets the texture already there, and its path is ignored.
CachableTextureC* TextureCacheC::CreateLoaded(int id, const CString& path, bool ex, bool half) {
  if (m_textures.find(id) == m_textures.end()) {
    CachableTextureC* texture = AddTexture(id, nullptr);
    if (CDirect3DTexture* t = texture->GetTexture())
      ex ? t->LoadEx(kLoadExHint, path, half) : t->Load(kLoadHint, path, TextureLoadTiled);
  }
  return m_textures[id];
}

CachableTextureC* TextureCacheC::GetTexture(int id, const CString& path) { return CreateLoaded(id, path, false, false); }

CachableTextureC* TextureCacheC::GetTextureEx(int id, const CString& path, bool half) {
  return CreateLoaded(id, path, true, half);
}

CachableTextureC* TextureCacheC::GetTexture(const CString& path, int* existed) {
  // The process-wide cache is made first, so that its path table exists.
  TextureCacheC* cache = GetTextureCache();
  if (!gPathTable) {  // the cache that started the last one is gone
    gPathTable = new CacheHelper;
    // The process-wide cache becomes the owner, so its destructor frees this table. If it held
    // generation 1 and a cache with 2 has since been deleted, it now holds 3.
    cache->m_pathTableGeneration = ++gPathTableGeneration;
  }
  CCachHelperObj* entry = gPathTable->Lookup(path);
  // With slots 1 and 2 taken, a new path is bound to 3; key 3 is missing, so the texture is made
  // and loaded, and `existed` becomes 0. The same path next finds 3 in the table and reports 1.
  if (!entry) entry = gPathTable->SetAt(path, LowestFreeSlot(cache->m_textures));
  const int slot = entry->GetSlot();
  bool made = false;
  if (cache->m_textures.find(slot) == cache->m_textures.end()) {
    cache->m_textures[slot] = new CachableTextureC(slot);
    made = true;
  }
  CachableTextureC* texture = cache->m_textures[slot];
  if (texture && made)
    if (CDirect3DTexture* t = texture->GetTexture()) t->Load(kLoadHint, path, TextureLoadTiled);
  if (existed) *existed = made ? 0 : 1;
  return texture;
}

// The image id itself serves as the slot, and the path comes from GetImagePath. The path table is
// not consulted or filled here.
CachableTextureC* TextureCacheC::GetTexture(short imageId, platform::HINSTANCE, int) {
  const int id = imageId;
  auto it = m_textures.find(id);
  if (it != m_textures.end()) return it->second;
  char path[256] = {};
  GetImagePath(path, static_cast<unsigned>(id), sizeof path);
  CachableTextureC* texture = new CachableTextureC(id);
  m_textures[id] = texture;
  if (CDirect3DTexture* t = texture->GetTexture()) t->Load(kLoadHint, CString(path), TextureLoadTiled);
  return texture;
}

bool TextureCacheC::RemoveMe(int id) {
  if (gDeletingCaches) return true;
  if (id < 0) return false;
  auto it = m_textures.find(id);
  if (it == m_textures.end()) return false;
  // The key stays and only the pointer is cleared, so a call made while the map is being walked
  // does not invalidate the walk.
  it->second = nullptr;
  return true;
}

DeviceObjectCacheC::~DeviceObjectCacheC() {
  for (auto& [id, object] : m_objects) delete std::exchange(object, nullptr);
  m_objects.clear();
}

int DeviceObjectCacheC::AddObject(CDXObject* object, int id) {
  m_objects[id] = object;
  return 1;
}

// Without an id nothing is stored: the object stays with the caller, and -1 tells so.
int DeviceObjectCacheC::AddObject(CDXObject*) { return -1; }

CDXObject* DeviceObjectCacheC::GetObjectA(int id) const {
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : it->second;
}

TextureCacheC* GetTextureCache() {
  if (!gTextureCache) gTextureCache = new TextureCacheC;
  return gTextureCache;
}

DeviceObjectCacheC* GetDeviceObjectCache() {
  if (!gDeviceObjectCache) gDeviceObjectCache = new DeviceObjectCacheC;
  return gDeviceObjectCache;
}

void DeleteTextureCache() {
  gDeletingCaches = true;
  // The global is null before the destructor runs, so a handle that calls RemoveFromTextureCache
  // meanwhile gets false instead of reaching a cache half torn down.
  delete std::exchange(gTextureCache, nullptr);
  delete std::exchange(gDeviceObjectCache, nullptr);
  gDeletingCaches = false;
}

// Never creates a cache, unlike GetTextureCache, so a handle that goes away late does not start a
// new one.
bool RemoveFromTextureCache(int slot) { return gTextureCache ? gTextureCache->RemoveMe(slot) : false; }

bool TextureCacheExists() { return gTextureCache != nullptr; }
bool DeviceObjectCacheExists() { return gDeviceObjectCache != nullptr; }
