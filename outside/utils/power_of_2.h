// Rounding sizes to powers of two.
#pragma once

#include "outside/utils/utils_api.h"

// Both functions answer a power of two between 1 and `max` (`max` itself is
// expected to be a power of two; a value at or above it gives `max`, a value
// of 1 or less gives 1).
//
// Closest(v, max, factor): with L the largest power of two not above v and
// U = 2L, the answer is U when (U - v) <= factor * (v - L), otherwise L.
// Factor 1.0 is the plain nearest power (a tie goes up); a larger factor
// leans towards U. A power of two comes back unchanged for any factor.
//
// Next(v, max): the smallest power of two not below v.
class UTILS_API CPowerOf2 {
 public:
  static int Closest(int v, int max, float factor);
  static int Next(int v, int max);
};
