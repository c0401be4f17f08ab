// A predecessor course file opened with every library it names: the reduced
// course manager the converter needs (patches, references into the
// libraries, extents).
#pragma once

#include <memory>

#include "legacyconverter/data/old_catalogue.h"
#include "legacyconverter/data/old_library.h"
#include "legacyconverter/data/poly_object.h"

namespace Sablemoor {

// The host's acceptance interface: slot 0 answers for a library, slot 1 for
// the course.
class CourseChecker {
 public:
  virtual bool CheckLibrary(LibraryInfoC* library) = 0;
  virtual bool CheckCourse(CourseInfoC* course) = 0;
  virtual ~CourseChecker() = default;
};

// A reference of a course table: the library slot and the item's index there.
struct ItemReference {
  int slot = -1;
  int index = -1;
};

class OldCourseManagerC : public OldMappedCourseC {
 public:
  explicit OldCourseManagerC(CourseChecker* checker);
  ~OldCourseManagerC() override;

  // Opens the course file without a swap file, then every library it names.
  bool Init(const char* path) { return OldMappedCourseC::Init(path, nullptr); }
  bool CreateSwap(int& total, int limit, int, LoadStatus*) override;
  bool FlushRamToSwap(int& total, int limit, int, LoadStatus*) override;
  bool DeleteSwapFile() override;
  bool ComputeDesiredSwapSize(int) override;
  bool OpenSwapFile(bool open) override;
  bool ReadHeaders(FileMapperC& mapper) override;
  void UnloadData() override;

  int GetNumPatches() const { return m_NumPatches; }
  int GetLibraryCount() const { return m_Header.Header().Count(kCountLibraries); }
  // Loads patch i's data and fixes the record up (once).
  void LoadPatch(int i);
  void UnloadPatch(int i);
  tagPatch* GetPatch(int i) { return m_Header.Patch(i); }
  // The patch's polygon objects and tables, once loaded (empty otherwise).
  PolyObjectView GetGroundObject(int i) { return PatchObject(i, 129); }
  PolyObjectView GetSecondObject(int i) { return PatchObject(i, 133); }
  PolyObjectView GetPlacementBlock(int i) { return PatchObject(i, 121); }
  ItemBytes GetPlacedStructures(int i);

  LibraryC* GetLibrary(int slot);
  // Reference `ref` of a course table (slots 108, 128, 132, 188).
  ItemReference GetReference(uint32_t slot, int ref);
  ItemBytes GetTexture(int ref);
  PolyObjectView GetSurfStruct(int ref);
  LibraryC* GetPanoramaLibrary();
  const tagCourseObjectHeader* GetObjectHeader(int i) const;
  void GetExtents(float& minX, float& minZ, float& maxX, float& maxZ, int& maxVertices);

 protected:
  bool CheckItems() override;

 private:
  bool InitLibraries();
  PolyObjectView PatchObject(int i, size_t field);

  std::unique_ptr<CourseChecker> m_Checker;
  int16_t m_NumPatches = 0;
  int m_CurrentLibrary = 0;
  LibraryC* m_Libraries[kMaxLibraries] = {};
  int m_LibrarySwapSize = 0;
};

}  // namespace Sablemoor
