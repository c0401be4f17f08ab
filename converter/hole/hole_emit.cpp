/*
 * Forwards EmitHole to the shared EmitHoleCalls template with CourseCompiler as the compiler type.
 */
#include "converter/hole/hole_emit.h"

namespace holtmere {

void HoleModel::EmitHole(CourseCompiler* compiler, int hole, platform::GUID library, int par, int handicap) {
  EmitHoleCalls(*this, compiler, hole, library, par, handicap);
}

}  // namespace holtmere
