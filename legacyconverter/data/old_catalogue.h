// The predecessor product's catalogue of installed courses and libraries,
// under HKEY_LOCAL_MACHINE and the predecessor key.
#pragma once

#include <string>

#include "outside/utils/registry.h"
#include "platform/guid.h"

namespace Sablemoor {

using platform::GUID;

inline constexpr char kPredecessorKey[] = "Software\\Marrish On-Line\\QelGolf\\3.0";
inline constexpr char kPredecessorCourses[] = "Software\\Marrish On-Line\\QelGolf\\3.0\\Courses";
inline constexpr char kPredecessorLibraries[] = "Software\\Marrish On-Line\\QelGolf\\3.0\\Libraries";

// A catalogue entry's key: a RegEntry and the entry's GUID.
class CourseRegEntry : public RegEntry {
 public:
  // Opens base\{GUID} under HKEY_LOCAL_MACHINE; closed when that fails.
  CourseRegEntry(const GUID& guid, const char* base);
  const GUID& GetCourseGuid() const { return m_Guid; }
  // A string value; false when it is missing.
  bool GetString(const char* name, std::string& value) const;

 private:
  GUID m_Guid;
};

class CourseInfoC {
 public:
  CourseInfoC() = default;
  CourseInfoC(const CourseInfoC&) = default;
  CourseInfoC& operator=(const CourseInfoC&) = default;
  virtual ~CourseInfoC() = default;

  // Reads Name and Filename (required), Picture, Music, AVI and Text (empty
  // when missing), IsFullSwap and SwapFileSize.
  virtual bool Init(CourseRegEntry& entry, GUID guid);
  // Opens base\{GUID} and reads it.
  virtual bool Init(GUID guid, const char* base);

  const std::string& GetName() const { return m_Name; }
  const std::string& GetFileName() const { return m_FileName; }
  const std::string& GetPictureFile() const { return m_Picture; }
  const std::string& GetMusicFile() const { return m_Music; }
  const std::string& GetAVIFile() const { return m_Avi; }
  const std::string& GetTextFile() const { return m_Text; }
  const GUID& GetGuid() const { return m_Guid; }
  int IsFullSwap() const { return m_FullSwap; }
  unsigned long SwapSize() const { return m_SwapSize; }

 protected:
  std::string m_Name, m_FileName, m_Picture, m_Music, m_Avi, m_Text;
  GUID m_Guid{};
  int m_FullSwap = 0;
  unsigned long m_SwapSize = 0;
};

class LibraryInfoC : public CourseInfoC {
 public:
  // Name and Filename (either spelling of its case), both required.
  bool Init(CourseRegEntry& entry, GUID guid) override;
  using CourseInfoC::Init;
  // Reads the predecessor catalogue's Libraries\{GUID}.
  bool Init(GUID guid);
};

}  // namespace Sablemoor
