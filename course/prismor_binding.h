// Prismor's skinned-mesh entry points that the tree meshes need, bound by
// their exported names when first needed: Prismor is loaded by name (the
// host has it loaded already, or it is found beside the program), as the
// host binds the two libraries at load time. Deliverables link no other
// deliverable, so these calls go through the loaded library.
#pragma once

#include "prismor/motion.h"
#include "prismor/skinned_mesh.h"
#include "prismor/skinned_mesh_manager.h"

struct PrismorBinding {
  HRESULT (*loadMeshHierarchy)(SkinnedMeshManagerC*, unsigned char*, SkinnedMeshC*&, unsigned long) = nullptr;
  HRESULT (*loadAnimationFile)(SkinnedMeshManagerC*, unsigned char*, MotionC*, unsigned long, long (*)(char*)) = nullptr;
  HRESULT (*generateMesh)(SkinnedMeshManagerC*, unsigned short, SkinnedMeshC*, unsigned long) = nullptr;
  HRESULT (*changeToTerrainVertex)(SkinnedMeshC*) = nullptr;
  HRESULT (*bindMotion)(SkinnedMeshC*, MotionC*) = nullptr;
  HRESULT (*update)(SkinnedMeshC*, MotionC*) = nullptr;
  void (*constructMotion)(MotionC*) = nullptr;
  void (*destroyMotion)(MotionC*) = nullptr;

  // Whether every entry point was found.
  bool Complete() const;
  // A new motion as Prismor constructs one, and its end.
  MotionC* NewMotion() const;
  void DeleteMotion(MotionC* motion) const;
};

// The binding, made once; incomplete when Prismor cannot be loaded.
const PrismorBinding& Prismor();
