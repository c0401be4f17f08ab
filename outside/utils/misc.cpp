#include "outside/utils/misc.h"

#include <cstring>

#include "platform/time.h"

namespace Utils {

bool CLibObjInfo::operator<(const CLibObjInfo& o) const {
  if (guid.Data1 != o.guid.Data1) return guid.Data1 < o.guid.Data1;
  if (guid.Data2 != o.guid.Data2) return guid.Data2 < o.guid.Data2;
  if (guid.Data3 != o.guid.Data3) return guid.Data3 < o.guid.Data3;
  int c = std::memcmp(guid.Data4, o.guid.Data4, sizeof guid.Data4);
  if (c != 0) return c < 0;
  return index < o.index;
}

}  // namespace Utils

ForceLocale::ForceLocale() {
  // Start from a copy of the thread's current locale so that only the
  // numeric category changes.
  locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
  if (!base) return;
  m_forced = newlocale(LC_NUMERIC_MASK, "C", base);
  if (!m_forced) {
    freelocale(base);
    return;
  }
  m_previous = uselocale(m_forced);
}

ForceLocale::~ForceLocale() {
  if (!m_forced) return;
  uselocale(m_previous);
  freelocale(m_forced);
}

uint32_t GetAccurateTickCount() {
  int64_t counts = platform::QueryPerformanceCounter();
  int64_t freq = platform::QueryPerformanceFrequency();
  // counts / freq * 1000 without losing the sub-second part or overflowing.
  int64_t ms = (counts / freq) * 1000 + (counts % freq) * 1000 / freq;
  return uint32_t(ms);
}
