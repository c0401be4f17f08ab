// Morph targets: alternative positions (and optionally normals) for each
// container of a skinned mesh, blended into a mesh's processor copy of its
// points before skinning, and their archive form.
#pragma once
#include "prismor/skinned_mesh.h"

// One container's target.
struct PRISMOR_API SubTargetS {
  D3DXVECTOR3* m_positions = nullptr;
  D3DXVECTOR3* m_normals = nullptr;  // null: the target moves positions only
  int m_vertexCount = 0;
};

class PRISMOR_API CMorphTarget {
 public:
  CMorphTarget();
  // One sub-target per container, in list order, with the container's point
  // positions and no normals.
  explicit CMorphTarget(SkinnedMeshC* mesh);
  // Copies own their sub-targets.
  CMorphTarget(const CMorphTarget& other);
  CMorphTarget& operator=(const CMorphTarget& other);
  virtual ~CMorphTarget();

  // The sub-target at index, null outside the table.
  SubTargetS* GetSubTarget(int index);
  int GetSubTargetCount() const { return m_subTargetCount; }

  // result = base + weight x (target - base) over the first n points (n the
  // smaller vertex count), with the first sub-target of n vertices; the
  // weight is not clamped.
  void Morph(CSkinMesh* result, CSkinMesh* base, float weight);
  // mid = other + a x (target - other); result = base + b x (mid - base),
  // with a and b clamped to [0, 1]; nothing when other has fewer than n points.
  void Tween(CSkinMesh* result, CSkinMesh* base, CSkinMesh* other, float a, float b);

  // Stores or loads the sub-targets (the name is not stored); false when the
  // archive fails or its counts exceed its bytes. A failed load keeps the
  // earlier sub-targets.
  bool Serialize(CArchive& archive);

  CString m_name;

 protected:
  void Clear();
  void CopyFrom(const CMorphTarget& other);
  // The first sub-target of exactly count vertices, or null.
  SubTargetS* FindByVertexCount(unsigned long count);

  int m_subTargetCount = 0;
  SubTargetS** m_subTargets = nullptr;
};
