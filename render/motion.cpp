// Bone hierarchies and key tracks.
#include "prismor/motion.h"

#include <cmath>
#include <cstring>

#include "gfx/d3dx/d3dx_math.h"

using namespace gfx;

BoneJointC::BoneJointC() {
  D3DXMatrixIdentity(&m_local);
  D3DXMatrixIdentity(&m_adjustment);
  D3DXMatrixIdentity(&m_rest);
}

// Deletes the whole subtree and also the siblings that follow, so a joint must be unlinked before
// it can be deleted alone.
BoneJointC::~BoneJointC() {
  delete[] m_name;
  delete m_child;
  // Siblings one after another, so a long chain does not nest destructor calls.
  BoneJointC* sibling = m_sibling;
  while (sibling) {
    BoneJointC* next = sibling->m_sibling;
    // Cutting the link first stops the sibling's own destructor from deleting the rest of the
    // chain, which this loop is about to do.
    sibling->m_sibling = nullptr;
    delete sibling;
    sibling = next;
  }
}

// The first joint added stays the first child, and each later one goes directly behind it: adding
// A, B, C gives the order A, C, B. The joint's own sibling link is overwritten, so it must arrive
// without siblings.
void BoneJointC::AddJoint(BoneJointC* joint) {
  if (!joint) return;
  if (!m_child) {
    m_child = joint;
    return;
  }
  joint->m_sibling = m_child->m_sibling;
  m_child->m_sibling = joint;
}

// Searches depth first: a joint, then its children, then its next sibling. The siblings after the
// starting joint are searched too, not just its subtree. Names must match exactly, case included,
// and the first match wins.
BoneJointC* BoneJointC::FindFrame(char* name) {
  if (!name) return nullptr;
  for (BoneJointC* joint = this; joint; joint = joint->m_sibling) {
    if (joint->m_name && std::strcmp(joint->m_name, name) == 0) return joint;
    if (joint->m_child)
      if (BoneJointC* found = joint->m_child->FindFrame(name)) return found;
  }
  return nullptr;
}

// Returns each joint to its rest pose and clears its adjustment. Like FindFrame, it also covers
// the siblings after this joint.
void BoneJointC::ResetMatrix() {
  for (BoneJointC* joint = this; joint; joint = joint->m_sibling) {
    joint->m_local = joint->m_rest;
    D3DXMatrixIdentity(&joint->m_adjustment);
    if (joint->m_child) joint->m_child->ResetMatrix();
  }
}

MotionJointC::~MotionJointC() {
  delete[] m_positionKeys;
  delete[] m_rotationKeys;
}

namespace {

// For a unit quaternion the conjugate is the opposite rotation. Each way of posing a joint must
// pass its rotation keys through this, or the poses would disagree.
D3DXQUATERNION Conjugated(const RotationKey& key) { return D3DXQUATERNION{-key.x, -key.y, -key.z, key.w}; }

D3DXVECTOR3 RestTranslation(const BoneJointC* joint) {
  return joint ? D3DXVECTOR3(joint->m_rest.m[3][0], joint->m_rest.m[3][1], joint->m_rest.m[3][2]) : D3DXVECTOR3();
}

// Where time t falls among keys: the pair (g, h) around it and the fraction between them.
template <class Key>
void FindKeys(const Key* keys, int count, float t, int& g, int& h, float& fraction) {
  const float last = static_cast<float>(keys[count - 1].time);
  // Time wraps at the last key. With keys at 0, 10 and 30, time 45 becomes 15, which lies between
  // keys 1 and 2 at fraction (15 - 10) / 20 = 0.25. Time 30 wraps to 0, so the last key is
  // approached but not reached. At least one key is required.
  const float f = last > 0 ? std::fmod(t, last) : 0.0f;
  // This stands when the last key's time is 0, and gives the first key with fraction 0.
  g = h = 0;
  for (int i = 0; i < count; ++i)
    if (static_cast<float>(keys[i].time) > f) {
      h = i;
      g = i > 0 ? i - 1 : 0;
      break;
    }
  const float span = static_cast<float>(keys[h].time) - static_cast<float>(keys[g].time);
  fraction = span != 0 ? (f - static_cast<float>(keys[g].time)) / span : 0.0f;
}

unsigned long ClampIndex(unsigned long index, int count) {
  return count > 0 && index > static_cast<unsigned long>(count - 1) ? static_cast<unsigned long>(count - 1) : index;
}

// Interval between keys of one kind, 0 for fewer than two keys.
template <class Key>
float KeyInterval(const Key* keys, int count) {
  // The average spacing, from the last time and the count alone: four keys ending at 30 give 30 /
  // 3 = 10.
  return keys && count > 1 ? static_cast<float>(keys[count - 1].time) / static_cast<float>(count - 1) : 0.0f;
}

}  // namespace

// Poses the joint by key index, not by time, and replaces its local matrix. The rotation comes
// first and the translation second, so the offset itself is not rotated. Without rotation keys the
// rotation is the identity; without position keys the translation is the rest pose's.
void MotionJointC::AnimateFrame(unsigned long frame, float fraction) {
  if (!m_joint) return;
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (m_rotationKeys && m_rotationKeyCount > 0) {
    // Rotations and positions are clamped separately, so the shorter list holds its last key while
    // the other goes on.
    const unsigned long i = ClampIndex(frame, m_rotationKeyCount);
    D3DXQUATERNION q = Conjugated(m_rotationKeys[i]);
    // The last key has no successor to blend with, so the fraction is ignored there.
    if (i + 1 < static_cast<unsigned long>(m_rotationKeyCount)) {
      D3DXQUATERNION a = q, b = Conjugated(m_rotationKeys[i + 1]);
      D3DXQuaternionSlerp(&q, &a, &b, fraction);
    }
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMatrixMultiply(&m, &m, &rotation);
  }
  D3DXVECTOR3 t = RestTranslation(m_joint);
  if (m_positionKeys && m_positionKeyCount > 0) {
    const unsigned long i = ClampIndex(frame, m_positionKeyCount);
    const PositionKey& a = m_positionKeys[i];
    t = D3DXVECTOR3(a.x, a.y, a.z);
    if (i + 1 < static_cast<unsigned long>(m_positionKeyCount)) {
      const PositionKey& b = m_positionKeys[i + 1];
      t = D3DXVECTOR3(a.x + (b.x - a.x) * fraction, a.y + (b.y - a.y) * fraction, a.z + (b.z - a.z) * fraction);
    }
  }
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  D3DXMatrixMultiply(&m_joint->m_local, &m, &translation);
}

void MotionJointC::AnimateFrame(D3DXQUATERNION& extra, unsigned long frame) {
  if (!m_joint) return;
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (m_rotationKeys && m_rotationKeyCount > 0) {
    D3DXQUATERNION key = Conjugated(m_rotationKeys[ClampIndex(frame, m_rotationKeyCount)]);
    D3DXQUATERNION q;
    // D3DX applies the first operand first, so the extra rotation comes before the key's. Without
    // rotation keys the extra rotation has no effect.
    D3DXQuaternionMultiply(&q, &extra, &key);
    D3DXMatrixRotationQuaternion(&m, &q);
  }
  D3DXVECTOR3 t = RestTranslation(m_joint);
  if (m_positionKeys && m_positionKeyCount > 0) {
    const PositionKey& key = m_positionKeys[ClampIndex(frame, m_positionKeyCount)];
    t = D3DXVECTOR3(key.x, key.y, key.z);
  }
  // The matrix is a pure rotation here, so writing its last row equals multiplying by a
  // translation afterwards.
  m.m[3][0] = t.x;
  m.m[3][1] = t.y;
  m.m[3][2] = t.z;
  m_joint->m_local = m;
}

// Searches the keys on each call, so they may be unevenly spaced. Rotations and positions are
// searched separately, and each wraps at its own last key.
void MotionJointC::SetTime(float time) {
  if (!m_joint) return;
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  int g, h;
  float fraction;
  if (m_rotationKeys && m_rotationKeyCount > 0) {
    FindKeys(m_rotationKeys, m_rotationKeyCount, time, g, h, fraction);
    D3DXQUATERNION a = Conjugated(m_rotationKeys[g]), b = Conjugated(m_rotationKeys[h]), q;
    D3DXQuaternionSlerp(&q, &a, &b, fraction);
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMatrixMultiply(&m, &m, &rotation);
  }
  D3DXVECTOR3 t = RestTranslation(m_joint);
  if (m_positionKeys && m_positionKeyCount > 0) {
    FindKeys(m_positionKeys, m_positionKeyCount, time, g, h, fraction);
    const PositionKey& a = m_positionKeys[g];
    const PositionKey& b = m_positionKeys[h];
    t = D3DXVECTOR3(a.x + (b.x - a.x) * fraction, a.y + (b.y - a.y) * fraction, a.z + (b.z - a.z) * fraction);
  }
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
  D3DXMatrixMultiply(&m_joint->m_local, &m, &translation);
}

namespace {

// The frame position of time t on a uniform track: whole frames and the fraction.
float UniformFrame(const MotionJointC& track, float t) {
  const float last = static_cast<float>(track.m_rotationKeys[track.m_rotationKeyCount - 1].time);
  // Guards both divisors. With the last key at 30 and an interval of 10, time 45 wraps to 15 and
  // gives 1.5: frame 1, halfway to frame 2. The track must have a rotation key.
  if (last <= 0 || track.m_frameInterval <= 0) return 0.0f;
  return std::fmod(t, last) / track.m_frameInterval;
}

}  // namespace

void MotionJointC::SetTimeNormalized(float time) {
  float a = time;
  // Without rotation keys the time is used directly as a frame position.
  if (m_rotationKeys && m_rotationKeyCount > 0) a = UniformFrame(*this, time);
  // Written as a negated test so that NaN is caught along with negative values; neither may be
  // converted to an unsigned index.
  if (!(a >= 0)) a = 0;
  const float whole = std::trunc(a);
  AnimateFrame(static_cast<unsigned long>(whole), a - whole);
}

// A track counts as uniform only when it has both kinds of keys and their average intervals are
// exactly equal. One key of each kind gives two intervals of 0, which is uniform, and UniformFrame
// then stays at frame 0.
void MotionJointC::Normalize() {
  const float position = KeyInterval(m_positionKeys, m_positionKeyCount);
  const float rotation = KeyInterval(m_rotationKeys, m_rotationKeyCount);
  m_uniform = m_positionKeys && m_rotationKeys && m_positionKeyCount > 0 && m_rotationKeyCount > 0 &&
              position == rotation;
  m_frameInterval = m_uniform ? position : 0.0f;
}

MotionC::MotionC() : m_root(new BoneJointC), m_staging(new MotionJointC*[kMaxStagedTracks]()) {}

MotionC::~MotionC() {
  if (m_ownsRoot) delete m_root;
  // The tracks are in one array or the other, depending on whether Normalize has run, and are
  // deleted once from there.
  if (m_tracks) {
    for (int i = 0; i < m_trackCount; ++i) delete m_tracks[i];
  } else if (m_staging) {
    for (int i = 0; i < m_trackCount; ++i) delete m_staging[i];
  }
  delete[] m_tracks;
  delete[] m_staging;
}

bool MotionC::AddAnimationFrame(MotionJointC* track) {
  // After Normalize the staging array is gone and no more tracks are accepted. On false the track
  // stays with the caller; once added, it is deleted by this object's destructor.
  if (!m_staging || m_trackCount >= kMaxStagedTracks) return false;
  m_staging[m_trackCount++] = track;
  return true;
}

BoneJointC* MotionC::FindFrame(char* name) { return m_root ? m_root->FindFrame(name) : nullptr; }

// The reference is to a member that the next call overwrites, so copy the value to keep it. A key
// out of range does not give the previous call's value.
D3DXVECTOR3& MotionC::GetRootTranslation(int key) {
  m_rootTranslation = D3DXVECTOR3();
  MotionJointC* first = GetTrack(0);
  if (first && first->m_positionKeys && key >= 0 && key < first->m_positionKeyCount) {
    const PositionKey& k = first->m_positionKeys[key];
    m_rootTranslation = D3DXVECTOR3(k.x, k.y, k.z);
  }
  return m_rootTranslation;
}

// The first call moves the tracks into an array of their exact number and closes staging.
// AnimateFrame and AnimateTime do nothing until then. Later calls only work out the tracks'
// intervals again.
void MotionC::Normalize() {
  if (m_staging) {
    delete[] m_tracks;
    m_tracks = new MotionJointC*[m_trackCount > 0 ? m_trackCount : 1];
    for (int i = 0; i < m_trackCount; ++i) m_tracks[i] = m_staging[i];
    delete[] m_staging;
    m_staging = nullptr;
  }
  for (int i = 0; i < m_trackCount; ++i) m_tracks[i]->Normalize();
}

void MotionC::AnimateFrame(int frame, float) {
  for (int i = 0; i < m_trackCount && m_tracks; ++i)
    m_tracks[i]->AnimateFrame(static_cast<unsigned long>(frame < 0 ? 0 : frame), 0.0f);
}

void MotionC::AnimateTime(float time) {
  if (!m_tracks || m_trackCount == 0) return;
  // Track 0 chooses the method for the whole motion: if it is not uniform, even uniform tracks
  // search their keys.
  if (!m_tracks[0]->m_uniform) {
    for (int i = 0; i < m_trackCount; ++i) m_tracks[i]->SetTime(time);
    return;
  }
  float a = 0;
  for (int i = 0; i < m_trackCount; ++i) {
    MotionJointC& track = *m_tracks[i];
    // A track that is not uniform itself has no frame interval to step by: it searches its keys.
    if (!track.m_uniform) {
      track.SetTime(time);
      continue;
    }
    if (track.m_rotationKeys && track.m_rotationKeyCount > 0) a = UniformFrame(track, time);
    const float whole = std::trunc(a);
    track.AnimateFrame(static_cast<unsigned long>(whole), a - whole);
  }
}
