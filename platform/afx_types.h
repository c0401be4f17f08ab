// Small value classes in the shape of the original class library's
// rectangle and size, over the plain RECT and SIZE records.
#pragma once
#include "platform/win_types.h"

namespace platform {

struct CSize : SIZE {
  CSize() : SIZE{0, 0} {}
  CSize(int32_t cx_, int32_t cy_) : SIZE{cx_, cy_} {}
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

struct CRect : RECT {
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int32_t l, int32_t t, int32_t r, int32_t b) : RECT{l, t, r, b} {}
  explicit CRect(const RECT& r) : RECT(r) {}
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  POINT TopLeft() const { return {left, top}; }
};

}  // namespace platform
