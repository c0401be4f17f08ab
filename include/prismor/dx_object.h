// Root of the 3D library's device objects: the renderer, the resource
// interfaces, the buffer handles and the skinned meshes.
#pragma once
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

class PRISMOR_API CDXObject {
 public:
  CDXObject() = default;
  CDXObject(const CDXObject&) = default;
  CDXObject& operator=(const CDXObject&) = default;
  virtual ~CDXObject();

  // The one place device errors pass through on their way to the caller.
  HRESULT DDERR(HRESULT result) const { return result; }
};
