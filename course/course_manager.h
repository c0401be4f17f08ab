// The object the host plays a course on: it opens a catalogued course (or a
// course file by path) with every library the course names, asks the host's
// checker whether the course and each library may be used, drives the
// writing of library swap files, and serves holes, patches, textures,
// terrain, objects, sounds, data blocks, galleries and tree meshes.
//
// Course references (the course's tables that name objects of its
// libraries) pick the library by their slot and the object there by their
// in-library index.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "course/course_checker.h"
#include "course/course_info.h"
#include "course/gallery.h"
#include "course/library.h"
#include "course/mapped_course.h"
#include "course/poly_object.h"

class SkinnedMeshC;
class MotionC;

enum ObjectSizeE { OBJECT_SMALL = 0, OBJECT_MEDIUM = 1, OBJECT_LARGE = 2 };

class VERDANTH_API CourseManager : public MappedCourseC {
 public:
  // The manager owns the checker (which may be null) and deletes it.
  explicit CourseManager(CourseChecker* checker);
  ~CourseManager() override;

  // Libraries get swap files of n x 1024000 bytes' budget when they lie on a
  // CD-ROM; 0 (the default) opens every library without one.
  void SetSwapSize(int n);
  int GetSwapSize() const { return m_SwapSize; }

  // Opens a course file by path: no checker, GUID or hole check.
  bool Init(const char* path, bool mapped);
  // Opens a catalogued course with its libraries; false with the reason in
  // GetOpenError().
  bool Init(CourseInfoC* info, bool mapped);
  const std::string& GetOpenError() const { return m_OpenError; }
  // Later loads are heap copies.
  void EndMapedMode();

  // The course's computed checksum and the checksum over its libraries'
  // (the library count's worth, 4 bytes each, in slot order). False, leaving
  // both unchanged, when the course cannot be opened.
  static bool GetCRC(GUID* course, unsigned long* courseCrc, unsigned long* librariesCrc);

  bool ReadHeaders(FileMapperC& mapper) override;
  bool InitLibraries();
  // Its libraries' desired swap sizes (see LibraryC); the course file
  // itself never has a swap.
  bool ComputeDesiredSwapSize(int x) override;
  bool CreateSwap(int& done, int limit, int x, LoadStatus* status) override;
  bool FlushRamToSwap(int& done, int limit, int x, LoadStatus* status) override;
  bool OpenSwapFile(bool open) override;
  bool DeleteSwapFile() override;
  void UnloadData() override;

  bool PreLoadDescriptors(tagDescriptor* references, int count, int& done, int limit, LoadStatus* status);
  bool PreLoadSounds(int& done, int limit, LoadStatus* status);
  bool PreLoadSurfaceStructs(bool skip, int& done, int limit, LoadStatus* status);
  bool PreLoadLieIndicators(int& done, int limit, LoadStatus* status);
  bool PreLoadTopViewObjects(int&, int, LoadStatus*) { return true; }
  bool PreLoadTinyObjects(int&, int, LoadStatus*) { return true; }

  // ---- Header and catalogue
  int GetVersion() const { return m_Header.IsLoaded() ? m_Header.Header().GetVersion() : 0; }
  const GUID& GetCourseGUID() const;
  tagCourse* GetVerdanthPtr() { return GetHeader(); }
  const CourseInfoHeader2* GetPositionInfo() const { return m_Header.IsLoaded() ? m_Header.PositionInfo() : nullptr; }
  CourseInfoC* GetCourseInfo() { return m_CourseInfo; }
  int GetNumTextures() const { return HeaderCount(&tagCourse::numTextures); }
  int GetNum3DObjects() const { return HeaderCount(&tagCourse::numObjects); }
  int PatchCount() const { return HeaderCount(&tagCourse::numPatches); }
  tagPatch* GetPatchTablePtr() { return m_Header.IsLoaded() ? m_Header.Patch(0) : nullptr; }
  // The minimum extents in feet.
  void GetMinXYZ(float& x, float& y, float& z) const;
  const GUID* GetLibGUIDS(int& count) const;
  // The names table; each name ends inside the header block.
  const char* GetLibNames(int& count) const;
  std::vector<std::string> GetLibNameList() const { return m_Header.IsLoaded() ? m_Header.LibraryNames() : std::vector<std::string>(); }
  LibraryC* GetLibrary(int slot);
  unsigned long GetRenderProps(unsigned short i) const { return i < m_RenderProps.size() ? m_RenderProps[i] : 0; }
  int GetMaxObjectCount() const { return m_MaxObjectCount; }
  int GetMaxPointsCount() const { return m_MaxPointsCount; }
  // Holes, counted from 0, and their tees and pins (in inches).
  int GetHoleCount() const { return m_Header.IsLoaded() ? m_Header.HoleCount() : 0; }
  const tagHoleInfo* GetHole(int hole) const { return m_Header.IsLoaded() ? m_Header.Hole(hole) : nullptr; }
  std::vector<formats::Vector3> GetTees(int hole) const { return m_Header.IsLoaded() ? m_Header.Tees(hole) : std::vector<formats::Vector3>(); }
  std::vector<formats::Vector3> GetPins(int hole) const { return m_Header.IsLoaded() ? m_Header.Pins(hole) : std::vector<formats::Vector3>(); }

  // ---- Patches
  void BeginPatchIteration() { m_PatchIndex = 0; }
  tagPatch* GetNextPatch();
  void BeginPatchSort();
  void AddVisiblePatch(tagPatch* patch, int tag);
  void EndPatchSort();
  tagPatch* GetNextLoadedPatch(int* tag);
  void LoadPatches();
  void UnLoadPatches();
  void LoadAPatch(int i);
  void LoadPatchTerrainOnly(tagPatch& patch);
  // Bytes a patch's field names while it is loaded and fixed up (an address
  // in its data block) or while it holds copies (one of the copies); null
  // when the length is not all there.
  const uint8_t* PatchBytes(const tagPatch& patch, uint32_t field, size_t length);

  // ---- Textures and terrain (i: course texture index, col: column)
  unsigned char* GetTexture(unsigned short i);
  unsigned char* GetPanTexture(int, int i) { return GetTexture(static_cast<unsigned short>(i)); }
  const char* GetTextureNameFromId(unsigned short i);
  int GetTextureIdFromName(const char* name);
  int TextureIdFromFilePath(const char* path);
  void ReloadTexture(unsigned short) {}
  unsigned char* GetSurfStructTexture1(short s, short t);
  unsigned char* GetGrassEffectTexture(int i);
  // The texture data of the first course texture whose column 0 carries the
  // type's flag, its index in i; null and -1 when none does.
  unsigned char* GetFirstTextureTypeOf(TextureTypesE type, int& i);
  const tagTerrainInfoSection& GetTextureInfo(unsigned short i);
  int GetNumSubTerrains(unsigned short i);
  const tagTerrainProps& TerrainProps(unsigned short i, unsigned short col) { return GetTerrainInfo(i, col, nullptr); }
  const float* TerrainPropsCoefficients(unsigned short i, unsigned short col) { return GetTerrainInfo(i, col, nullptr).coefs; }
  const tagTerrainProps& StructureProps(unsigned short, unsigned short i) { return GetTerrainInfo(i, 0, nullptr); }
  unsigned long TerrainPropsInfo(unsigned short i, unsigned short col) { return GetTerrainInfo(i, col, nullptr).infoFlags; }
  int TerrainPropsSound(unsigned short i, unsigned short col) { return GetTerrainInfo(i, col, nullptr).sound; }
  unsigned short TerrainPropsLieGraphicIndex(unsigned short i, unsigned short col);
  const char* TerrainPropsLieText(unsigned short i, unsigned short col);
  // The column's sound, the section's default sound for -1; from the
  // course's own sections when it has them. 0 when there is none.
  int GetTerrainSound(unsigned short i, unsigned short col);
  const char* GetTerrainTextureDescription(int i, short unused = 0);
  tagCourseObjectHeader GetLieIndicator(unsigned short value, unsigned char*& data);

  // ---- Objects and data blocks
  tagPolyObject* Get3DObjectBySize(int i, ObjectSizeE size);
  tagPolyObject* GetSmallObject(int i) { return Get3DObjectBySize(i, OBJECT_SMALL); }
  tagPolyObject* GetMediumObject(int i) { return Get3DObjectBySize(i, OBJECT_MEDIUM); }
  tagPolyObject* GetLargeObject(int i) { return Get3DObjectBySize(i, OBJECT_LARGE); }
  const char* GetCourseObjectDescription(int i);
  float GetHackTreeRadiusForObject(int i);
  tagPolyObject* GetSurfStruct(int i);
  tagPolyObject* GetTournamentObject(int i);
  tagPolyObject* GetPan(int i);
  bool ObjectDetection(float, float) { return false; }
  void* GetSituationFile(int& size);
  void* GetCourseSound(int slot, int i);
  int GetCourseSoundSize(int slot, int i);
  // The course sound list: entry i's library slot and sound index.
  int GetCourseSoundCount() const;
  bool GetCourseSoundEntry(int i, int& slot, int& index) const;
  Verdanth::GalleryInfo* GetGalleryInfo(int i);
  unsigned char* GetReflectionData(int i) { return GetDescData(kSlotReflection, i); }
  unsigned char* GetCoastlineData(int i) { return GetDescData(kSlotCoastline, i); }
  unsigned char* GetLightingData(int i, int part);
  int GetLightingDataSize(int i, int part);
  void FreeGalleryInfo(int i) { FreeDescData(kSlotGalleries, i); }
  void FreeReflectionData(int i) { FreeDescData(kSlotReflection, i); }
  void FreeCoastlineData(int i) { FreeDescData(kSlotCoastline, i); }
  void FreeGetLightingData(int i) { FreeDescData(kSlotLighting, i); }
  // Entry i of the course's table at a header slot (108 ... 204).
  unsigned char* GetDescData(uint32_t slot, int i);
  void FreeDescData(uint32_t slot, int i);
  // The library descriptor a reference names; null when there is none.
  tagDescriptor* DerefDescriptor(const tagDescriptor& reference);

  // ---- Trees
  bool HasAnimatedTrees() const { return m_Header.IsLoaded() && m_Header.Header().Slot(kSlotAnimTrees) != 0; }
  void LoadAllTrees(bool withAnimation, bool unused = false);
  SkinnedMeshC* GetAnimatedTreeMesh(int i);
  SkinnedMeshC* GetMedTreeMesh(int i);
  MotionC* GetAnimatedTreeMotion(int i);
  float GetMedTreeScale(int i);
  int GetTreeCount() const { return static_cast<int>(m_Trees.size()); }
  void SetMeshTextureIds(SkinnedMeshC* mesh);

 protected:
  const tagTerrainInfo& GetTerrainInfo(unsigned short i, unsigned short col, unsigned short* slot);

 private:
  struct VisiblePatch {
    tagPatch* patch;
    int32_t tag;
  };
  struct TreeEntry {
    SkinnedMeshC* animated = nullptr;
    SkinnedMeshC* medium = nullptr;
    MotionC* motion = nullptr;
    float scale = 1.0f;
  };

  int HeaderCount(int16_t tagCourse::* field) const { return m_Header.IsLoaded() ? m_Header.Header().*field : 0; }
  bool Fail(const std::string& why);
  tagDescriptor* Reference(uint32_t slot, int i) { return m_Header.IsLoaded() ? m_Header.TableEntry(slot, i) : nullptr; }
  LibraryC* LibraryOf(const tagDescriptor* reference);
  int PatchIndex(const tagPatch* patch) const;
  void FixupPatch(int index);
  // Frees the copies an unloaded patch holds (block handles in its fields
  // 141 and 105) and restores field 141.
  void FreePatchCopies(tagPatch& patch);
  bool ReportProgress(LoadStatus* status, int done, int limit);
  bool WritePatches(int first, int& done, int limit, LoadStatus* status);
  void ReleaseTrees();
  void FillRenderProperties();

  std::unique_ptr<CourseChecker> m_Checker;
  int16_t m_PatchCount = 0;
  int32_t m_PatchIndex = 0;
  int32_t m_CurrentLibrary = 0;
  int32_t m_MaxObjectCount = 0;
  int32_t m_MaxPointsCount = 0;
  std::array<uint32_t, 255> m_RenderProps{};
  std::vector<VisiblePatch> m_Visible;
  bool m_Sorting = false;
  CourseInfoC* m_CourseInfo = nullptr;
  std::array<std::unique_ptr<LibraryC>, kMaxLibraries> m_Libraries;
  int32_t m_SwapSize = 0;
  std::vector<TreeEntry> m_Trees;
  std::array<GUID, kMaxLibraries> m_LibraryGuids{};
  std::string m_OpenError;
};
