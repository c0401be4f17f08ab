// An object and texture library file: textures, terrain sections, objects,
// trees, sounds, pan blocks, lie indicators and designer infos, handed out
// by table and index and loaded on demand. Courses name them by reference.
//
// Every object handed out as a poly object has been checked
// (CheckPolyObject); one that fails is answered as absent. Texts taken
// from the file end inside their object or are not answered.
#pragma once

#include "course/mapped_course.h"
#include "course/poly_object.h"

class VERDANTH_API LibraryC : public MappedCourseC {
 public:
  LibraryC();
  // Unloads every descriptor of the walk.
  ~LibraryC() override;

  // On a CD-ROM with a swap: the header-block size plus what the walk would
  // write (counted in size-only mode); on a CD-ROM without one: the size
  // the file records; elsewhere 0. True in each case.
  bool ComputeDesiredSwapSize(int x) override;
  void UnloadData() override;

  const char* GetName() const;
  GUID GetId() const;

  int GetObjectCount() const { return Count(&tagCourse::numObjects); }
  int GetObjectInfoCount() const { return GetObjectCount(); }
  int GetTextureCount() const { return Count(&tagCourse::numTextures); }
  int GetTextureInfoCount() const { return GetTextureCount(); }
  int GetStructInfoCount() const { return Count(&tagCourse::numStructures); }
  int GetSoundCount() const { return Count(&tagCourse::numSounds); }
  int GetSoundInfoCount() const { return GetSoundCount(); }
  int GetGenericDataCount() const { return Count(&tagCourse::numGenericData); }
  int GetBinaryInfoCount() const { return GetGenericDataCount(); }
  int GetTournInfoCount() const { return Count(&tagCourse::numTournInfos); }
  int GetPanBlockCount() const { return Count(&tagCourse::numPanBlocks); }
  int GetLieCount() const { return Count(&tagCourse::numLies); }
  int GetGrassEffectCount() const { return Count(&tagCourse::numGrassEffects); }

  unsigned char* GetTexture(int i);
  const char* GetTextureName(int i);
  tagPolyObject* GetLargeObject(int i);
  tagPolyObject* GetSmallObject(int i);
  tagPolyObject* GetMedObject(int i);
  tagPolyObject* GetSurfStruct(int i);
  tagPolyObject* GetTournamentObject(int i);
  tagTreeMesh* GetAnimTree(int i, int& size);
  tagTreeMesh* GetMedTreeMesh(int i, int& size);
  unsigned char* GetPanBlock(int i, bool unused = false);
  unsigned char* GetSound(int i);
  unsigned long GetSoundSize(int i);
  unsigned char* GetGenericData(int i);
  unsigned char* GetGrassEffectTexture(int i);
  // 0xFFFC and 0xFFFF: the third-last indicator, 0xFFFD the second-last,
  // 0xFFFE the last; any other value indicator i.
  unsigned char* GetLieIndicator(int i);

  // The descriptor GetLieIndicator(i) loads.
  tagDescriptor* GetLieDescriptor(int i);
  tagDescriptor* GetTextureDescriptor(int i);
  tagDescriptor* LoadSurfStructDescriptor(int i);
  tagDescriptor* GetSoundDescriptor(int i);
  // Descriptor i counted from the first table over all of them.
  tagDescriptor* GetGlobalDescriptor(int i);
  // Loads global descriptor i and answers it (an empty descriptor when i
  // names none).
  tagDescriptor& GenericLoad(int i);
  bool LoadAbsolute(int i);

  const tagPlotwrightInfo* GetTextureInfo(int i);
  const tagPlotwrightInfo* GetObjectInfo(int i);
  const tagPlotwrightInfo* GetStructureInfo(int i);
  const tagPlotwrightInfo* GetSoundInfo(int i);
  const tagPlotwrightInfo* GetTournInfo(int i);
  const tagPlotwrightInfo* GetBinaryInfo(int i);
  const tagPlotwrightInfo* GetPanInfo(int i);
  // The record every info getter answers when the file has no such table.
  static const tagPlotwrightInfo& EmptyInfo();
  // The zero section and column the terrain getters answer for what is
  // not there.
  static const tagTerrainInfoSection& EmptySection();
  static const tagTerrainInfo& EmptyColumn();

  // Descriptions of the infos, through Language's course-text translation;
  // "" when the entry has no info.
  const char* GetTerrainTextureDescription(int i);
  const char* GetCourseObjectDescription(int i);
  const char* GetStructureDescription(int i);
  const char* GetSoundDescription(int i);
  const char* GetBinaryDescription(int i);

  // The terrain section of texture i (clamped to 0); a zero section when the
  // library has none.
  const tagTerrainInfoSection& GetFullTextureInfo(unsigned short i);
  // Column col of that section; a zero column when there is no such column.
  const tagTerrainInfo& GetTerrainInfo(unsigned short i, unsigned short col);
  int GetNumSubTerrains(short i);
  bool IsTerrainTexture(int i);

  int GetTextureIdByType(TextureTypesE type);
  unsigned char* GetTextureByType(TextureTypesE type);
  TextureTypesE GetTypeByTexture(unsigned char* data);

  // The first object whose small object's first group uses a texture of
  // that name (letter case ignored); -1 when none.
  int GetObjectIDFromLowLODTextureName(const char* name);

 protected:
  const tagPlotwrightInfo* GetInfoInternal(tagDescriptor* d);

 private:
  int Count(int16_t tagCourse::* field) const;
  tagDescriptor* Entry(uint32_t slot, int i) { return m_Header.IsLoaded() ? m_Header.TableEntry(slot, i) : nullptr; }
  // Entry i of a table bounded by count, an index at or beyond it being 0.
  tagDescriptor* ClampedEntry(uint32_t slot, int i, int count);
  tagPolyObject* PolyObject(tagDescriptor* d);
  tagTreeMesh* TreeMesh(tagDescriptor* d, int& size);
  const tagPlotwrightInfo* Info(uint32_t slot, int i);
  const char* Description(const tagPlotwrightInfo* info);
};
