/*
 * Looks up Prismor's skinned-mesh functions by exported name on first use and keeps them in one
 * shared table of pointers. If the library does not open, the entries stay null, which Complete
 * reports. NewMotion and DeleteMotion belong together: memory is taken and returned on this side,
 * while Prismor's constructor and destructor do the work inside it.
 */
#include "course/prismor_binding.h"

#include <new>

#include "platform/dynlib.h"

namespace {

template <typename T>
void Bind(platform::DynamicLibrary& library, T& entry, const char* name) {
  entry = library.Function<T>(name);
}

}  // namespace

bool PrismorBinding::Complete() const {
  return loadMeshHierarchy && loadAnimationFile && generateMesh && changeToTerrainVertex && bindMotion && update &&
         constructMotion && destroyMotion;
}

MotionC* PrismorBinding::NewMotion() const {
  if (constructMotion == nullptr) return nullptr;
  // Prismor's constructor fills a block sized by the MotionC known here, so both sides must agree
  // on that layout.
  void* memory = ::operator new(sizeof(MotionC), std::nothrow);
  if (memory == nullptr) return nullptr;
  MotionC* motion = static_cast<MotionC*>(memory);
  constructMotion(motion);
  return motion;
}

void PrismorBinding::DeleteMotion(MotionC* motion) const {
  if (motion == nullptr || destroyMotion == nullptr) return;
  destroyMotion(motion);
  ::operator delete(motion);
}

const PrismorBinding& Prismor() {
  static const PrismorBinding binding = [] {
    PrismorBinding b;
    // Static so that the library object outlives this lambda; the bound pointers lead into its
    // code.
    static platform::DynamicLibrary prismor;
    if (!prismor.Open("Prismor")) return b;
    Bind(prismor, b.loadMeshHierarchy, "_ZN19SkinnedMeshManagerC17LoadMeshHierarchyEPhRP12SkinnedMeshCm");
    Bind(prismor, b.loadAnimationFile, "_ZN19SkinnedMeshManagerC17LoadAnimationFileEPhP7MotionCmPFlPcE");
    Bind(prismor, b.generateMesh, "_ZN19SkinnedMeshManagerC12GenerateMeshEtP12SkinnedMeshCm");
    Bind(prismor, b.changeToTerrainVertex, "_ZN12SkinnedMeshC21ChangeToTerrainVertexEv");
    Bind(prismor, b.bindMotion, "_ZN12SkinnedMeshC10BindMotionEP7MotionC");
    Bind(prismor, b.update, "_ZN12SkinnedMeshC6UpdateEP7MotionC");
    Bind(prismor, b.constructMotion, "_ZN7MotionCC1Ev");
    Bind(prismor, b.destroyMotion, "_ZN7MotionCD1Ev");
    return b;
  }();
  return binding;
}
