// Small helpers: library object keys, scoped locks, the classic numeric
// locale and a millisecond clock.
#pragma once
#include <locale.h>

#include <cstdint>

#include "outside/utils/utils_api.h"
#include "platform/guid.h"
#include "platform/sync.h"

namespace Utils {

// A library object named by its library's GUID and its index there.
// Ordered by GUID (Data1, Data2, Data3, then Data4 bytes) and then index.
struct UTILS_API CLibObjInfo {
  platform::GUID guid{};
  int index = 0;

  CLibObjInfo() = default;
  CLibObjInfo(const platform::GUID& g, int i) : guid(g), index(i) {}

  bool operator<(const CLibObjInfo& other) const;
  bool operator==(const CLibObjInfo& other) const {
    return guid == other.guid && index == other.index;
  }
};

}  // namespace Utils

// Holds a critical section for its lifetime; a null pointer holds nothing.
class UTILS_API ObjectLock {
 public:
  explicit ObjectLock(platform::CriticalSection* section) : m_section(section) {
    if (m_section) m_section->Enter();
  }
  ~ObjectLock() {
    if (m_section) m_section->Leave();
  }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

 private:
  platform::CriticalSection* m_section;
};

// Puts the "C" numeric locale (decimal point ".") in force on the calling
// thread for the object's lifetime; the other categories stay as they were.
class UTILS_API ForceLocale {
 public:
  ForceLocale();
  ~ForceLocale();
  ForceLocale(const ForceLocale&) = delete;
  ForceLocale& operator=(const ForceLocale&) = delete;

 private:
  locale_t m_forced = nullptr;
  locale_t m_previous = nullptr;
};

// Milliseconds from a monotonic high-resolution clock; wraps at 2^32.
UTILS_API uint32_t GetAccurateTickCount();
