// A predecessor library file: its header's counts and tables, and its items
// as pointers into the file mapping.
#pragma once

#include <string>

#include "legacyconverter/data/mapped_data.h"

namespace Sablemoor {

class LibraryC : public OldMappedCourseC {
 public:
  bool ComputeDesiredSwapSize(int) override;
  void UnloadData() override;

  std::string GetName() const;
  platform::GUID GetId() const { return m_Header.Header().GetId(); }

  int GetTextureCount() const { return Count(kCountTextures); }
  int GetObjectCount() const { return Count(kCountObjects); }
  int GetObjectInfoCount() const { return Count(kCountObjects); }
  int GetNonCourseObjectCount() const { return Count(kCountNonCourseObjects); }
  int GetTopViewObjectCount() const { return Count(kCountTopViewObjects); }
  int GetSoundCount() const { return Count(kCountSounds); }
  int GetSoundInfoCount() const { return Count(kCountSounds); }
  int GetGenericDataCount() const { return Count(kCountGenericData); }
  int GetBinaryInfoCount() const { return Count(kCountGenericData); }
  int GetTournInfoCount() const { return Count(kCountTournInfos); }
  int GetTextureInfoCount() const { return Count(kCountTextureInfos); }
  int GetStructInfoCount() const { return Count(kCountStructures); }
  int GetPanBlockCount() const { return Count(kCountPanBlocks); }
  int GetNumLieIndicators() const { return Count(kCountLies); }

  // Items of the bounded tables: an index at or beyond the count is 0.
  ItemBytes GetTexture(int i) { return Load(kOldTextures, Bounded(i, GetTextureCount())); }
  ItemBytes GetLargeObject(int i) { return Load(kOldLargeObjects, Bounded(i, GetObjectCount())); }
  ItemBytes GetSurfStruct(int i) { return Load(kOldSurfStructs, Bounded(i, GetStructInfoCount())); }
  ItemBytes GetSound(int i) { return Load(kOldSounds, Bounded(i, GetSoundCount())); }
  ItemBytes GetSmallObject(int i) { return Load(kOldSmallObjects, i); }
  ItemBytes GetNonCourseObject(int i) { return Load(kOldNonCourseObjects, i); }
  ItemBytes GetGenericData(int i) { return Load(kOldGenericData, i); }
  ItemBytes GetBackgroundStrip(int i) { return Load(kOldBackgroundStrips, i); }
  ItemBytes GetTinyObject(int i) { return Indexed(kOldTinyIndex, kOldTinyObjects, i); }
  ItemBytes GetTopViewObject(int i);
  ItemBytes GetShadowMask(int i) { return Indexed(kOldShadowIndex, kOldShadowMasks, i); }
  // The first set when asked, else the second unless its size is 0 or less.
  ItemBytes GetPanBlock(int i, bool first);
  ItemBytes GetTournamentObject(int i, bool first) { return Load(first ? kOldTournObjects1 : kOldTournObjects2, i); }
  // 0xFFFC and 0xFFFF: the third-last indicator, 0xFFFD the second-last,
  // 0xFFFE the last.
  ItemBytes GetLieIndicator(int i);
  int GetSoundSize(int i);

  // Info records: null outside the table or without bytes.
  ItemBytes GetTextureInfo(int i);
  ItemBytes GetObjectInfo(int i) { return Load(kOldObjectInfos, i); }
  ItemBytes GetStructureInfo(int i) { return Load(kOldStructureInfos, i); }
  ItemBytes GetSoundInfo(int i) { return Load(kOldSoundInfos, i); }
  ItemBytes GetTournInfo(int i) { return Load(kOldTournInfos, i); }
  ItemBytes GetBinaryInfo(int i) { return Load(kOldBinaryInfos, i); }
  ItemBytes GetPanInfo(int i);
  // Translated description text (byte 9) of an info record; "" without one.
  std::string GetTerrainTextureDescription(int i) { return Description(GetTextureInfo(i)); }
  std::string GetSoundDescription(int i) { return Description(GetSoundInfo(i)); }
  std::string GetStructureDescription(int i) { return Description(GetStructureInfo(i)); }
  std::string GetCourseObjectDescription(int i) { return Description(GetObjectInfo(i)); }
  std::string GetTournDescription(int i) { return Description(GetTournInfo(i)); }
  std::string GetBinaryDescription(int i) { return Description(GetBinaryInfo(i)); }
  // The raw (untranslated) text of an info record; false without one.
  static bool InfoText(const ItemBytes& info, std::string* text);

  int GetNumSubTerrains(int i) const;
  const tagTerrainInfo* GetTerrainInfo(int i, int c) const { return m_Header.TerrainInfo(i, c); }
  // The remap entry, or i when the entry is 255 (or absent).
  int GetTextureIndex(int i) const;
  int GetTextureIdByType(int type) const;
  const tagPanorama* GetPanDesc() const;
  const tagPanoramaBlock* GetPanBlockDesc(int i, bool first) const;
  const tagCourseObjectHeader* GetObjectHeader(bool first, int i) const;
  // First and last of the run of tournament infos named "standing gallery".
  void GetTournamentIndexes(int& first, int& last);

 protected:
  bool CheckItems() override;

 private:
  int Count(uint32_t at) const { return m_Header.Header().Count(at); }
  static int Bounded(int i, int count) { return i >= count || i < 0 ? 0 : i; }
  ItemBytes Load(uint32_t slot, int i);
  ItemBytes Indexed(uint32_t indexSlot, uint32_t slot, int i);
  static std::string Description(const ItemBytes& info);

  int m_FirstGallery = -1;
  int m_LastGallery = -1;
};

}  // namespace Sablemoor
