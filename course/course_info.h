// The registry catalogue of installed courses and libraries: an opened entry
// key, a course's entry with its swap settings, swap folder, swap and GUID
// file names and conditions defaults, and a library's entry.
#pragma once

#include <cstddef>
#include <string>

#include "course/verdanth_api.h"
#include "outside/utils/registry.h"
#include "platform/guid.h"

using platform::GUID;

// An opened catalogue entry: the key HKEY_LOCAL_MACHINE "<base>\{GUID}" and
// its GUID. When the key does not exist the entry stays closed, and every
// value read from it fails.
class VERDANTH_API CourseRegEntry : public RegEntry {
 public:
  CourseRegEntry(GUID guid, const char* base);
  CourseRegEntry(const CourseRegEntry& other) = default;
  CourseRegEntry& operator=(const CourseRegEntry& other);

  const GUID& GetCourseGuid() const { return m_guid; }

 private:
  GUID m_guid;
};

// A course's catalogue entry under "<product key>\Courses\{GUID}".
class VERDANTH_API CourseInfoC {
 public:
  CourseInfoC();
  CourseInfoC(const CourseInfoC& other);
  CourseInfoC& operator=(const CourseInfoC& other);
  virtual ~CourseInfoC();

  // Reads the entry: "Name" and "Filename" must be there (the fields read
  // before a missing one are kept); the other strings are empty when
  // missing, and the two swap settings keep their values when missing.
  virtual bool Init(CourseRegEntry& entry, GUID guid);
  // Opens the course's entry and reads it.
  virtual bool Init(GUID guid);

  const char* GetName() const { return m_name.c_str(); }
  const char* GetFileName() const { return m_fileName.c_str(); }
  const char* GetPictureFile() const { return m_pictureFile.c_str(); }
  const char* GetFlagFile() const { return m_flagFile.c_str(); }
  const char* GetMusicFile() const { return m_musicFile.c_str(); }
  const char* GetAVIFile() const { return m_aviFile.c_str(); }
  const char* GetTextFile() const { return m_textFile.c_str(); }
  const char* GetAudioPath() const { return m_audioPath.c_str(); }
  const GUID& GetGuid() const { return m_guid; }
  int IsFullSwap() const { return m_isFullSwap; }
  unsigned long SwapSize() const { return m_swapFileSize; }

  // Store the setting and write it into the course's entry as four bytes of
  // binary data ("IsFullSwap", "SwapFileSize"); a failed write is ignored.
  void IsFullSwap(int value);
  void SwapSize(unsigned long value);

  // "Courses/{GUID}.<extension>", relative to the current folder, which gets
  // a "Courses" folder when it has none (in any letter case). The text is
  // cut to size bytes. Returns buffer.
  char* GetGUIDFile(char* buffer, int size, const char* extension) const;
  // The swap folder (see the source), cut to size bytes; empty when there is
  // none. Returns buffer.
  static char* GetSwapPath(char* buffer, int size);
  // "<swap folder>/{GUID}.swp", cut to size bytes; empty without a swap
  // folder. Returns buffer.
  char* GetSwapFile(char* buffer, int size) const;

  // Whether the music file names one of the courses that ship with the game.
  bool InHouseCourse() const;

  // The conditions ini beside the course file: the file name lower-cased
  // with its first ".kqd" turned into ".ini", spelled as it is on disk when
  // it exists in another letter case; empty when the name has no ".kqd".
  std::string GetDefaultsFile() const;
  // Values of section "Conditions" of that file; 1 when missing.
  int GetDefaultSkydome() const;
  int GetDefaultGreenCond() const;
  int GetDefaultRoughLength() const;
  int GetDefaultWindSpeed() const;

 protected:
  // Reads "Name" and "Filename"; false when either is missing.
  bool ReadNameAndFile(CourseRegEntry& entry);
  int GetDefault(const char* key) const;

  std::string m_name;
  std::string m_fileName;
  std::string m_pictureFile;
  std::string m_flagFile;
  std::string m_musicFile;
  std::string m_aviFile;
  std::string m_textFile;
  std::string m_audioPath;
  GUID m_guid;
  int m_isFullSwap;
  unsigned long m_swapFileSize;
};

// A library's catalogue entry under "<product key>\Libraries\{GUID}".
class VERDANTH_API LibraryInfoC : public CourseInfoC {
 public:
  LibraryInfoC() = default;
  LibraryInfoC(const LibraryInfoC& other) = default;
  LibraryInfoC& operator=(const LibraryInfoC& other) = default;
  ~LibraryInfoC() override = default;

  // Reads "Name" and "Filename" (either missing: false).
  bool Init(CourseRegEntry& entry, GUID guid) override;
  bool Init(GUID guid) override;
};
