// Fuzz target for the X-file reader: any bytes are parsed with the standard
// templates registered, and every Mesh object read is handed to the
// skin-mesh loader, so that counts and indices in the data are exercised too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/d3dx/d3dx_skin_mesh.h"
#include "gfx/xfile/x_file.h"

namespace {

void LoadMeshes(const gfx::xfile::XObject& object) {
  if (object.Type() == gfx::xfile::TID_D3DRMMesh) {
    gfx::ComPtr<gfx::ID3DXBuffer> adjacency, materials, names, transforms;
    gfx::ComPtr<gfx::ID3DXSkinMesh> skin;
    gfx::DWORD count = 0;
    gfx::D3DXLoadSkinMeshFromXof(&object, 0, nullptr, adjacency.Put(), materials.Put(), &count, names.Put(),
                                 transforms.Put(), skin.Put());
  }
  for (const auto& child : object.Children())
    if (child.object && !child.isReference) LoadMeshes(*child.object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gfx::xfile::XFile file = [] {
    gfx::xfile::XFile f;
    std::string error;
    f.RegisterStandardTemplates(error);
    return f;
  }();
  gfx::xfile::XDocument document;
  std::string error;
  file.Parse(data, size, document, error);
  for (const auto& object : document.objects) LoadMeshes(*object);
  return 0;
}
