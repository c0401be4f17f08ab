// Loads skinned meshes and animations from X-file data (a file or a block
// in memory) and turns each loaded container into a renderable mesh.
#pragma once
#include "gfx/xfile/x_object.h"
#include "prismor/skinned_mesh.h"

class PRISMOR_API SkinnedMeshManagerC {
 public:
  SkinnedMeshManagerC() : SkinnedMeshManagerC(1) {}
  explicit SkinnedMeshManagerC(int minimumBones) : m_minimumBones(minimumBones) {}

  void SetSkinToCopy(SkinnedMeshC* skin) { m_skinToCopy = skin; }
  bool Force2BoneInfluence(bool force);

  // source: a path (options 0) or a gfx::xfile::DXFILELOADMEMORY (options 2).
  HRESULT LoadMeshHierarchy(unsigned char* source, SkinnedMeshC*& mesh, unsigned long options);
  HRESULT LoadAnimationFile(unsigned char* source, MotionC* motion, unsigned long options, long (*callback)(char*));
  HRESULT GenerateMesh(unsigned short ignored, SkinnedMeshC* mesh, unsigned long fvf);

  static void NormalizeBoneName(char* name);

 protected:
  using XObject = gfx::xfile::XObject;
  HRESULT LoadMeshFrames(const XObject* object, SkinnedMeshC* mesh, unsigned long options);
  HRESULT LoadMesh(const XObject* object, unsigned long options, BoneJointC* joint);
  HRESULT LoadAnimFrames(const XObject* object, MotionC* motion, unsigned long options, BoneJointC* parent);
  HRESULT LoadAnimationSet(const XObject* object, MotionC* motion, unsigned long options);
  HRESULT LoadAnimation(const XObject* object, MotionC* motion, unsigned long options);

  gfx::IDirect3DDevice8* m_device = nullptr;
  SkinnedMeshC* m_currentMesh = nullptr;
  SkinnedMeshC* m_skinToCopy = nullptr;
  unsigned char m_force2Bone = 0;
  int m_minimumBones;
  long (*m_frameCallback)(char*) = nullptr;
};
