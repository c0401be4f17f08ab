// The process-wide list of the converter's mapped files. The converter opens
// every file without a swap file, so the list is only kept, never swapped.
#pragma once

#include "platform/sync.h"

namespace Sablemoor {

class MappedDataManagerC;

class SwapfileManagerC {
 public:
  static SwapfileManagerC& Get();

  void Register(MappedDataManagerC* manager);
  void Unregister(MappedDataManagerC* manager);
  int Count() const;

 private:
  mutable platform::CriticalSection m_Lock;
  int m_MaxTotalSize = -1;
  MappedDataManagerC* m_First = nullptr;
};

}  // namespace Sablemoor
