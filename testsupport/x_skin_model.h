// A small skinned model as X-file content, for the reader, mesh and
// animation tests: a unit square in the z = 0 plane (vertices (0,0), (1,0),
// (0,1), (1,1)) as two triangles, one per material ("bark.dds" and
// "leaf.dds"), skinned to two bones "Bip01:Root" (at the origin) and
// "Bip01|Tip" (one unit up, offset matrix a translation by (0,-1,0)):
// vertices 0 and 1 follow the root, vertex 3 the tip, vertex 2 both by half.
// A frame hierarchy Root > Tip, and an animation set whose one animation
// moves Tip from (0,1,0) at time 0 to (0,3,0) at time 10 (identity rotations).
#pragma once
#include "testsupport/x_file_writer.h"

namespace testsupport {

XFileContent TwoBoneSkinModel();

}  // namespace testsupport
