/*
 * Keeps the registered managers in a singly linked list threaded through their own m_Next, holding
 * m_Lock for each change or count.
 */
#include "legacyconverter/data/swap_manager.h"

#include "legacyconverter/data/mapped_data.h"

namespace Sablemoor {

SwapfileManagerC& SwapfileManagerC::Get() {
  static SwapfileManagerC instance;
  return instance;
}

void SwapfileManagerC::Register(MappedDataManagerC* manager) {
  platform::CriticalSectionLock lock(m_Lock);
  manager->m_Next = m_First;
  m_First = manager;
}

void SwapfileManagerC::Unregister(MappedDataManagerC* manager) {
  platform::CriticalSectionLock lock(m_Lock);
  // Walking the links instead of the nodes lets the head be removed like any other; an unlisted
  // manager changes nothing.
  for (MappedDataManagerC** at = &m_First; *at; at = &(*at)->m_Next)
    if (*at == manager) {
      *at = manager->m_Next;
      return;
    }
}

int SwapfileManagerC::Count() const {
  platform::CriticalSectionLock lock(m_Lock);
  int n = 0;
  for (const MappedDataManagerC* m = m_First; m; m = m->m_Next) ++n;
  return n;
}

}  // namespace Sablemoor
