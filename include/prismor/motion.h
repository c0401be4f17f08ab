// Bones and animation: a bone hierarchy of BoneJointC frames and one key
// track (MotionJointC) per animated bone, gathered into a MotionC. Driving a
// motion by time or by frame writes each animated bone's local matrix from
// its rotation keys (spherical interpolation) and position keys (linear).
#pragma once
#include "gfx/types/d3dx_types.h"
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

using gfx::D3DXQUATERNION;

struct PositionKey {
  DWORD time;
  float x, y, z;
};

// The quaternion as the file stores it; used conjugated.
struct RotationKey {
  DWORD time;
  float x, y, z, w;
};

class PRISMOR_API BoneJointC {
 public:
  BoneJointC();
  BoneJointC(const BoneJointC&) = delete;
  BoneJointC& operator=(const BoneJointC&) = delete;
  // Deletes the name, the children and the following siblings with theirs.
  ~BoneJointC();

  // The first joint added becomes the first child; each later one the second.
  void AddJoint(BoneJointC* joint);
  // This joint, else its children's subtree, else its following siblings' (exact, case-sensitive).
  BoneJointC* FindFrame(char* name);
  // Local = rest and adjustment = identity for this joint, its siblings and all their children.
  void ResetMatrix();

  char* m_name = nullptr;
  D3DXMATRIX m_local;
  D3DXMATRIX m_adjustment;
  D3DXMATRIX m_rest;
  D3DXMATRIX m_combined;
  BoneJointC* m_sibling = nullptr;
  BoneJointC* m_child = nullptr;
};

class PRISMOR_API MotionJointC {
 public:
  MotionJointC() = default;
  MotionJointC(const MotionJointC&) = delete;
  MotionJointC& operator=(const MotionJointC&) = delete;
  ~MotionJointC();

  void AnimateFrame(unsigned long frame, float fraction);
  void AnimateFrame(D3DXQUATERNION& extra, unsigned long frame);
  void SetTimeNormalized(float time);
  void SetTime(float time);
  // Decides whether the track is uniform and its frame interval.
  void Normalize();

  BoneJointC* m_joint = nullptr;
  PositionKey* m_positionKeys = nullptr;
  RotationKey* m_rotationKeys = nullptr;
  int m_keyCount = 0;
  unsigned char m_uniform = 1;
  float m_frameInterval = 0;
  // Entries of each key array: the two blocks of a track may differ in length.
  int m_positionKeyCount = 0;
  int m_rotationKeyCount = 0;
};

class PRISMOR_API MotionC {
 public:
  static constexpr int kMaxStagedTracks = 200;

  MotionC();
  MotionC(const MotionC&) = delete;
  MotionC& operator=(const MotionC&) = delete;
  ~MotionC();

  // Stages a track; false (nothing kept) when the staging list is full or gone.
  bool AddAnimationFrame(MotionJointC* track);
  BoneJointC* FindFrame(char* name);
  // The position key of the first track; the origin for an index it lacks.
  D3DXVECTOR3& GetRootTranslation(int key);
  // Turns the staging list into the track table.
  void Normalize();
  void AnimateFrame(int frame, float ignored);
  void AnimateTime(float time);

  BoneJointC* GetRoot() const { return m_root; }
  int GetTrackCount() const { return m_trackCount; }
  MotionJointC* GetTrack(int index) const { return m_tracks && index >= 0 && index < m_trackCount ? m_tracks[index] : nullptr; }

 private:
  MotionJointC** m_tracks = nullptr;
  BoneJointC* m_root;
  int m_trackCount = 0;
  unsigned char m_ownsRoot = 1;
  MotionJointC** m_staging;
  D3DXVECTOR3 m_rootTranslation;
};
