// Loading skinned meshes and animations from X-file data.
#include "prismor/skinned_mesh_manager.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/xfile/x_file.h"
#include "prismor/display_link.h"

using namespace gfx;
using gfx::xfile::XObject;

namespace {

// Turns X-file data into skinned meshes and animation tracks by parsing the source and walking its
// objects. LoadMeshHierarchy sets the device and current mesh that LoadMesh needs, and
// GenerateMesh later builds the drawable meshes from the loaded containers. LoadAnimationFile
// stores the callback, adds joints for the frames, and ties each animation to a joint found by
// name, so a frame must be read before the animation that refers to it. Bone, joint and reference
// names all pass through NormalizeBoneName, which is what makes them match.
char* CopyName(const std::string& name) {
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

// The parsed document of a source; the objects read before a fault in the
// data are kept, as a walk over the file would have met them.
bool ParseSource(unsigned char* source, unsigned long options, xfile::XDocument& document) {
  xfile::XFile file;
  std::string error;
  if (!file.RegisterStandardTemplates(error)) return false;
  // The result of Load is not looked at: only a failed template registration gives false, and
  // damaged data gives true with the objects read so far.
  file.Load(source, static_cast<uint32_t>(options), document, error);
  return true;
}

}  // namespace

bool SkinnedMeshManagerC::Force2BoneInfluence(bool force) {
  const bool previous = m_force2Bone != 0;
  m_force2Bone = force;
  return previous;
}

// Works in place and never lengthens the name. "Rig:Iron7_Root" becomes "iron7_root", then
// "club_root"; a '|' is looked for only when there is no ':'.
void SkinnedMeshManagerC::NormalizeBoneName(char* name) {
  if (!name) return;
  for (char* c = name; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  char* cut = std::strchr(name, ':');
  if (!cut) cut = std::strchr(name, '|');
  if (cut) std::memmove(name, cut + 1, std::strlen(cut + 1) + 1);
  // The first word found wins, so "wedge7" must stand before "wedge": "wedge7root" would otherwise
  // become "club7root". Each word is longer than "club", so the new name fits into the old one's
  // space.
  static const char* const kClubWords[] = {"iron7", "iron3", "driver", "putter", "club7", "wedge7", "wedge"};
  const size_t length = std::strlen(name);
  for (const char* word : kClubWords) {
    const char* at = std::strstr(name, word);
    if (!at || (!std::strstr(name, "root") && !std::strstr(name, "head") && !std::strstr(name, "end"))) continue;
    // "club" and what follows the word: the club's part keeps its own name.
    const std::string renamed = std::string("club") + (at + std::strlen(word));
    if (renamed.size() <= length) std::memcpy(name, renamed.c_str(), renamed.size() + 1);
    return;
  }
  // Reached because "igdriver" contains "driver" but none of "root", "head" and "end". Both names
  // have eight characters, so the copy fits.
  if (std::strcmp(name, "igdriver") == 0) std::strcpy(name, "clubroot");
}

// The new mesh stays in the caller's hands also when a later check fails. The result is 0 even if
// parsing fails or a mesh stops the walk, so success may come with few containers or none.
HRESULT SkinnedMeshManagerC::LoadMeshHierarchy(unsigned char* source, SkinnedMeshC*& mesh, unsigned long options) {
  mesh = new (std::nothrow) SkinnedMeshC;
  if (!mesh) return platform::E_OUTOFMEMORY;
  if (!GetGlobalRenderer()) return platform::E_FAIL;
  m_device = GetDisplayLink().currentDevice ? GetDisplayLink().currentDevice() : nullptr;
  if (!source) return platform::E_INVALIDARG;
  m_currentMesh = mesh;
  xfile::XDocument document;
  if (!ParseSource(source, options, document)) return 0;
  for (const auto& object : document.objects)
    if (LoadMeshFrames(object.get(), mesh, options) != 0) break;
  return 0;
}

HRESULT SkinnedMeshManagerC::LoadMeshFrames(const XObject* object, SkinnedMeshC* mesh, unsigned long options) {
  if (object->Type() == xfile::TID_D3DRMMesh) return LoadMesh(object, options, nullptr);
  if (object->Type() != xfile::TID_D3DRMFrame) return 0;
  for (const auto& child : object->Children()) {
    // A reference points to an object defined elsewhere in the document; following it could load
    // the same mesh twice.
    if (child.isReference || !child.object) continue;
    HRESULT hr = LoadMeshFrames(child.object, mesh, options);
    if (hr != 0) return hr;
  }
  return 0;
}

// The container is deleted on failure and when it has too few bones; otherwise AddMesh receives it
// at the end. The joint argument is not used.
HRESULT SkinnedMeshManagerC::LoadMesh(const XObject* object, unsigned long options, BoneJointC*) {
  if (!m_device || !m_currentMesh) return platform::E_FAIL;
  auto* container = new (std::nothrow) SMeshContainerLoad;
  if (!container) return platform::E_OUTOFMEMORY;
  if (!object->Name().empty()) container->m_name = CopyName(object->Name());
  ComPtr<ID3DXBuffer> adjacency, materials;
  DWORD materialCount = 0;
  HRESULT hr = D3DXLoadSkinMeshFromXof(object, options, m_device, adjacency.Put(), materials.Put(), &materialCount,
                                       &container->m_boneNames, &container->m_boneTransforms,
                                       &container->m_skinMesh);
  if (hr != D3D_OK) {
    delete container;
    return hr;
  }
  const DWORD bones = container->m_skinMesh->GetNumBones();
  // With a minimum of 1, a mesh without bones is dropped and 0 returned, so the walk goes on. If
  // m_skinToCopy is set it is kept, but without bone matrices or offsets.
  if (static_cast<int64_t>(bones) >= m_minimumBones) {
    container->m_boneMatrices = new D3DXMATRIX*[bones > 0 ? bones : 1]();
    // The offsets point into the m_boneTransforms buffer and are valid only as long as that buffer
    // lives.
    container->m_boneOffsets =
        container->m_boneTransforms ? static_cast<D3DXMATRIX*>(container->m_boneTransforms->GetBufferPointer())
                                    : nullptr;
    char** names = container->BoneNames();
    for (unsigned long i = 0; names && i < container->BoneNameCount(); ++i) NormalizeBoneName(names[i]);
  } else if (!m_skinToCopy) {
    delete container;
    return 0;
  }
  if (materials && materialCount > 0) {
    container->m_materials = new SkinMaterialEntry[materialCount];
    container->m_subsetCount = materialCount;
    const auto* entries = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    for (DWORD i = 0; i < materialCount; ++i)
      if (entries[i].pTextureFilename) container->m_materials[i].m_textureName = entries[i].pTextureFilename;
  } else {
    // A mesh without materials still gets one subset, with an empty texture name.
    container->m_materials = new SkinMaterialEntry[1];
    container->m_subsetCount = 1;
  }
  m_currentMesh->AddMesh(container);
  return 0;
}

// The callback is kept in a member because LoadAnimFrames and LoadAnimation both ask it about
// names. Normalize runs even when parsing failed or the walk stopped early, and the result is then
// still 0.
HRESULT SkinnedMeshManagerC::LoadAnimationFile(unsigned char* source, MotionC* motion, unsigned long options,
                                               long (*callback)(char*)) {
  m_frameCallback = callback;
  if (!source || !motion) return platform::E_INVALIDARG;
  xfile::XDocument document;
  if (ParseSource(source, options, document))
    for (const auto& object : document.objects)
      if (LoadAnimFrames(object.get(), motion, 0, motion->GetRoot()) != 0) break;
  motion->Normalize();
  return 0;
}

HRESULT SkinnedMeshManagerC::LoadAnimFrames(const XObject* object, MotionC* motion, unsigned long options,
                                            BoneJointC* parent) {
  if (object->Type() == xfile::TID_D3DRMFrameTransformMatrix) {
    // A transform matrix belongs to the frame around it, whose joint is the parent here; both
    // matrices change only if all sixteen values could be read.
    if (parent) {
      D3DXMATRIX matrix;
      if (object->Begin().ReadFloats(&matrix.m[0][0], 16)) parent->m_local = parent->m_rest = matrix;
    }
    return 0;
  }
  if (object->Type() == xfile::TID_D3DRMAnimationSet) {
    LoadAnimationSet(object, motion, options);
    return 0;
  }
  if (object->Type() == xfile::TID_D3DRMAnimation) {
    LoadAnimation(object, motion, options);
    return 0;
  }
  if (object->Type() != xfile::TID_D3DRMFrame) return 0;
  auto* joint = new (std::nothrow) BoneJointC;
  if (!joint) return platform::E_OUTOFMEMORY;
  joint->m_name = CopyName(object->Name());
  NormalizeBoneName(joint->m_name);
  BoneJointC* childParent = joint;
  // A negative answer removes the joint but not its children, which move up to its parent: with
  // hips, dummy, spine and dummy refused, spine hangs under hips. A frame without a name is not
  // asked about.
  if (m_frameCallback && joint->m_name[0] != '\0' && m_frameCallback(joint->m_name) < 0) {
    delete joint;
    childParent = parent;
  } else if (parent) {
    parent->AddJoint(joint);
  } else {
    // With no parent to take the joint it is dropped, yet the walk goes on so that animations
    // further down are still loaded.
    delete joint;
    childParent = nullptr;
  }
  for (const auto& child : object->Children()) {
    if (child.isReference || !child.object) continue;
    HRESULT hr = LoadAnimFrames(child.object, motion, options, childParent);
    // Only running out of memory gets here. It ends this frame's children, but the 0 lets the
    // frames beside it go on.
    if (hr != 0) return 0;
  }
  return 0;
}

// The first animation that fails ends the set; tracks added before it stay in the motion.
// LoadAnimFrames ignores the result.
HRESULT SkinnedMeshManagerC::LoadAnimationSet(const XObject* object, MotionC* motion, unsigned long options) {
  HRESULT hr = 0;
  for (const auto& child : object->Children()) {
    if (child.isReference || !child.object || child.object->Type() != xfile::TID_D3DRMAnimation) continue;
    hr = LoadAnimation(child.object, motion, options);
    if (hr != 0) return hr;
  }
  return hr;
}

namespace {

// Reads an AnimationKey block of rotation (0) or position (2) keys into the track.
HRESULT ReadKeys(const XObject& object, MotionJointC& track) {
  xfile::XCursor cursor = object.Begin();
  uint32_t type = 0, count = 0;
  if (!cursor.ReadUint(type) || !cursor.ReadUint(count)) return platform::E_INVALIDARG;
  if (type == 1 || type == 4) return 0;
  if (type != 0 && type != 2) return platform::E_INVALIDARG;
  // A second block of the same kind is refused, as storing it would lose the array already in the
  // track.
  if ((type == 0 && track.m_rotationKeys) || (type == 2 && track.m_positionKeys)) return platform::E_INVALIDARG;
  const uint32_t values = type == 0 ? 4 : 3;
  // Checked before allocating, so a false count cannot ask for a huge array. A rotation key takes
  // 6 values and a position key 5: with 60 remaining, at most 10 or 12 keys pass.
  if (count > cursor.Remaining() / (2 + values)) return platform::E_INVALIDARG;
  // These own the arrays until every key is read; an early return frees them and leaves the track
  // as it was.
  std::unique_ptr<RotationKey[]> rotations;
  std::unique_ptr<PositionKey[]> positions;
  if (type == 0) {
    rotations.reset(new (std::nothrow) RotationKey[count > 0 ? count : 1]);
    if (!rotations) return platform::E_OUTOFMEMORY;
  } else {
    positions.reset(new (std::nothrow) PositionKey[count > 0 ? count : 1]);
    if (!positions) return platform::E_OUTOFMEMORY;
  }
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t time = 0, n = 0;
    float v[4];
    if (!cursor.ReadUint(time) || !cursor.ReadUint(n) || n != values || !cursor.ReadFloats(v, values))
      return platform::E_INVALIDARG;
    if (type == 0) {
      // The file puts w first, the key puts it last: 1, 0, 0, 0 is stored as 0, 0, 0, 1.
      rotations[k] = RotationKey{time, v[1], v[2], v[3], v[0]};
    } else {
      positions[k] = PositionKey{time, v[0], v[1], v[2]};
    }
  }
  if (type == 0) {
    track.m_rotationKeys = rotations.release();
    track.m_rotationKeyCount = static_cast<int>(count);
  } else {
    track.m_positionKeys = positions.release();
    track.m_positionKeyCount = static_cast<int>(count);
  }
  track.m_keyCount = static_cast<int>(count);
  return 0;
}

}  // namespace

// The track is deleted here unless AddAnimationFrame has taken it. Keys may stand before or after
// the frame reference, since they are read into the same track either way. An error after that
// point is returned, but the track remains in the motion.
HRESULT SkinnedMeshManagerC::LoadAnimation(const XObject* object, MotionC* motion, unsigned long) {
  auto* track = new (std::nothrow) MotionJointC;
  if (!track) return platform::E_OUTOFMEMORY;
  bool staged = false;
  HRESULT hr = 0;
  for (const auto& child : object->Children()) {
    if (child.isReference) {
      if (!child.object) {
        hr = platform::E_INVALIDARG;
        break;
      }
      if (child.object->Type() != xfile::TID_D3DRMFrame) continue;
      // One frame a track: a second reference would stage the same track twice.
      if (staged) {
        hr = platform::E_INVALIDARG;
        break;
      }
      std::string name = child.object->Name();
      NormalizeBoneName(name.data());
      // Normalizing may move the terminator forward inside the string, so its size is set to
      // match: 10 characters of "iron7_root" become 9 of "club_root".
      name.resize(std::strlen(name.c_str()));
      if (m_frameCallback && m_frameCallback(name.data()) < 0) {
        if (!staged) delete track;
        return 0;
      }
      // The track is kept only once its bone is found.
      track->m_joint = motion->FindFrame(name.data());
      if (!track->m_joint || !motion->AddAnimationFrame(track)) {
        hr = track->m_joint ? platform::E_FAIL : platform::E_INVALIDARG;
        break;
      }
      staged = true;
      hr = 0;
    } else if (child.object && child.object->Type() == xfile::TID_D3DRMAnimationKey) {
      hr = ReadKeys(*child.object, *track);
      if (hr != 0) break;
    }
  }
  // An animation that names no frame ends here too: its keys are dropped without an error.
  if (!staged) delete track;
  return hr;
}

HRESULT SkinnedMeshManagerC::GenerateMesh(unsigned short, SkinnedMeshC* mesh, unsigned long fvf) {
  if (!mesh) return platform::E_FAIL;
  auto* first = dynamic_cast<SMeshContainerLoad*>(mesh->m_firstContainer);
  // Finds the container whose bone offsets are to be used: the container itself, or, when
  // m_skinToCopy is set, the first one there whose original mesh has the same number of vertices.
  // Null means that none matches.
  auto referenceOf = [&](SMeshContainerLoad* container) -> SMeshContainerLoad* {
    if (!m_skinToCopy) return container;
    if (!container || !container->m_skinMesh) return nullptr;
    ComPtr<ID3DXMesh> own;
    container->m_skinMesh->GetOriginalMesh(own.Put());
    for (SMeshContainer* c = m_skinToCopy->m_firstContainer; c; c = c->m_next) {
      auto* candidate = dynamic_cast<SMeshContainerLoad*>(c);
      if (!candidate || !candidate->m_skinMesh) continue;
      ComPtr<ID3DXMesh> theirs;
      candidate->m_skinMesh->GetOriginalMesh(theirs.Put());
      if (own && theirs && own->GetNumVertices() == theirs->GetNumVertices()) return candidate;
    }
    return nullptr;
  };
  SMeshContainerLoad* reference = referenceOf(first);
  if (!first || !reference) return platform::E_FAIL;
  D3DXMATRIX alignment;
  D3DXMatrixIdentity(&alignment);
  // Without offsets, or if the matrix has no inverse, the alignment stays the identity.
  if (reference->m_boneOffsets) {
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &reference->m_boneOffsets[0])) alignment = inverse;
  }
  for (SMeshContainer* c = mesh->m_firstContainer; c; c = c->m_next) {
    auto* container = dynamic_cast<SMeshContainerLoad*>(c);
    if (!container || !container->m_skinMesh) continue;
    SMeshContainerLoad* ownReference = referenceOf(container);
    auto* skin = new CSkinMesh;
    // The new mesh replaces the old one before it is filled, so the container holds it even if
    // GenerateSkinnedMesh fails; its points are then not moved.
    delete container->m_mesh;
    container->m_mesh = skin;
    if (skin->GenerateSkinnedMesh(first, container, 3, fvf) == 0 && ownReference && ownReference->m_boneOffsets) {
      D3DXMATRIX transform;
      // Brings each container into the space of the first one's reference. If their first offsets
      // move y by 8 and 5, the transform moves it by 3; for the first container itself the two
      // cancel out.
      D3DXMatrixMultiply(&transform, &ownReference->m_boneOffsets[0], &alignment);
      SkinPoint* points = skin->GetPoints();
      for (unsigned long v = 0; points && v < skin->GetNumVertices(); ++v) {
        D3DXVECTOR3 p(points[v].position[0], points[v].position[1], points[v].position[2]), out;
        D3DXVec3TransformCoord(&out, &p, &transform);
        points[v].position[0] = out.x;
        points[v].position[1] = out.y;
        points[v].position[2] = out.z;
      }
    }
  }
  // On a repeated call the mesh may already hold these buffers; the first container's own
  // references keep them alive between Release and AddRef.
  if (mesh->m_boneNames) mesh->m_boneNames->Release();
  if (mesh->m_boneTransforms) mesh->m_boneTransforms->Release();
  mesh->m_boneNames = first->m_boneNames;
  mesh->m_boneTransforms = first->m_boneTransforms;
  if (mesh->m_boneNames) mesh->m_boneNames->AddRef();
  if (mesh->m_boneTransforms) mesh->m_boneTransforms->AddRef();
  // This points into the transform buffer, which is why the mesh takes a reference to that buffer
  // above.
  mesh->m_boneOffsets = first->m_boneOffsets;
  delete[] mesh->m_frameMatrices;
  mesh->m_frameMatrixCount = first->m_mesh ? first->m_mesh->GetNumOriginalBones() : 0;
  mesh->m_frameMatrices = new D3DXMATRIX*[mesh->m_frameMatrixCount > 0 ? mesh->m_frameMatrixCount : 1]();
  return 0;
}
