/*
 * Rounds sizes to powers of two by doubling from 1, after the limits are dealt with.
 */
#include "outside/utils/power_of_2.h"

int CPowerOf2::Closest(int v, int max, float factor) {
  if (v <= 1) return 1;
  if (v >= max) return max;
  int lower = 1;
  while (lower <= v / 2) lower *= 2;
  if (lower == v) return v;
  int upper = lower * 2;
  double up = double(upper - v);
  double down = double(v - lower);
  // For v = 5, up is 3 and down is 1: factor 1.0 gives 4, factor 3.0 gives 8.
  int result = up <= double(factor) * down ? upper : lower;
  return result > max ? max : result;
}

int CPowerOf2::Next(int v, int max) {
  if (v <= 1) return 1;
  if (v >= max) return max;
  int p = 1;
  while (p < v) p *= 2;
  return p > max ? max : p;
}
