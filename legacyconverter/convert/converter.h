// The converter: one per process. It lists the predecessor's courses,
// converts the chosen ones (libraries for the library builder, the course
// for the course compiler, the course picture) and registers the results in
// the product key. The dialog it reports to is a ConverterDialog.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "legacyconverter/data/old_course_manager.h"
#include "outside/utils/misc.h"
#include "outside/utils/utils_math.h"
#include "platform/guid.h"

class CourseCompiler;

namespace Sablemoor {

// What the converter tells the dialog while it converts (from the worker).
class ConverterDialog {
 public:
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetExitFlag() = 0;
  virtual void UpdateButtons() = 0;
  virtual ~ConverterDialog() = default;
};

// Converted identity, scale and size of a predecessor library object or texture.
struct LibraryItemRecord {
  Utils::CLibObjInfo converted;
  float scale = 1.0f;
  float ratio = 0.0f;
  short width = 0;
  short height = 0;
};

// Orders GUIDs by their registry string form, byte by byte.
struct GuidStringLess {
  bool operator()(const GUID& a, const GUID& b) const;
};

inline constexpr char kReferenceLibraryGuid[] = "{D5E5986E-21DE-414A-9432-128D7B44AF20}";
inline constexpr char kConvertedLibraryMap[] = "Converted Library Map";
inline constexpr char kMessageCaption[] = "Sablemoor";

// InstallDir + "/Courses/Qel Converted", both folders made when missing; ""
// when InstallDir is not set.
std::string GetConvertedFolder();

class ConverterC {
 public:
  static ConverterC* GetConverter();
  static void DeleteConverter();
  virtual ~ConverterC() = default;

  // The course names of the predecessor catalogue, sorted, duplicates kept.
  std::vector<std::string> FillCourseList();
  // The worker's body: converts the courses whose names are given.
  void ConvertSelected(const std::vector<std::string>& selected);
  // Converts the course of predecessor subkey `subkey`; true when the course
  // was written, opens and is registered.
  bool ConvertCourse(const std::string& subkey, int);
  bool CheckReferenceLibrary();
  void ClearMaps();

  bool CompileCourse(const char* outputPath, std::string* why);
  void WriteCoursePicture(const std::string& courseKey);
  void RegisterConvertedCourse(const char* path, const GUID* course, const std::string& name);
  void AddLibraryMapping(const GUID& predecessor, const GUID& converted);
  void AddObjectRecord(const GUID& predecessor, int object, const GUID& converted, int convertedIndex, float scale,
                       short width, short height, float ratio);
  void AddTextureRecord(const GUID& predecessor, const GUID& converted, int texture, float scale);

  void SetBusyDialog(ConverterDialog* dialog) { m_BusyDialog = dialog; }
  ConverterDialog* GetBusyDialog() const { return m_BusyDialog; }
  bool IsBusy() const { return m_BusyDialog != nullptr; }
  void SetStatus(const std::string& text);
  OldCourseManagerC* GetCurrentCourse() const { return m_CurrentCourse; }

  const std::map<std::string, std::string>& CourseNames() const { return m_CourseNames; }
  const std::map<GUID, GUID, GuidStringLess>& LibraryMap() const { return m_LibraryMap; }
  const std::map<Utils::CLibObjInfo, LibraryItemRecord>& ObjectRecords() const { return m_ObjectRecords; }
  const std::map<Utils::CLibObjInfo, LibraryItemRecord>& TextureRecords() const { return m_TextureRecords; }
  const GUID& ReferenceLibraryGuid() const { return m_ReferenceLibrary; }
  int SpecialTextureIndex() const { return m_SpecialTexture; }

 private:
  ConverterC() = default;

  // Course compilation steps.
  void AddTerrain();
  void AddPolyObject(const PolyObjectView& object, bool surface, const UtilsMatrix* placement, int structureRef);
  void AddPlacedStructures(int patch);
  void AddObjects();
  void AddHoles();
  void AddSounds();
  GUID* ConvertedGuidOfSlot(int slot);

  std::map<std::string, std::string> m_CourseNames;
  std::map<GUID, GUID, GuidStringLess> m_LibraryMap;
  std::map<Utils::CLibObjInfo, LibraryItemRecord> m_ObjectRecords;
  std::map<Utils::CLibObjInfo, LibraryItemRecord> m_TextureRecords;
  CourseCompiler* m_Compiler = nullptr;
  OldCourseManagerC* m_CurrentCourse = nullptr;
  std::atomic<ConverterDialog*> m_BusyDialog{nullptr};
  GUID m_ReferenceLibrary{};
  int m_SpecialTexture = -1;
  GUID m_NoLibrary{};
};

}  // namespace Sablemoor
