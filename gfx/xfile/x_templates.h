// Template definitions of the X-file format: the members of each template
// (primitive or template-typed, fixed or member-sized arrays) and which
// children its objects may hold. A template set starts empty; files and
// callers register templates into it, the standard set among them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"

namespace gfx::xfile {

enum class XPrimitive : uint8_t { None, Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String };

// The primitive a type keyword names, None for a template name.
XPrimitive PrimitiveFromKeyword(std::string_view word);

struct XArrayDimension {
  uint32_t constant = 0;
  std::string member;  // when not empty, the earlier member whose value sizes the dimension
};

struct XMember {
  XPrimitive primitive = XPrimitive::None;
  std::string typeName;  // the template of a template-typed member
  std::string name;
  std::vector<XArrayDimension> dimensions;  // empty for a single value
};

enum class XRestriction : uint8_t { Closed, Open, Restricted };

struct XTemplate {
  std::string name;
  platform::GUID id{};
  std::vector<XMember> members;
  XRestriction restriction = XRestriction::Closed;
  std::vector<std::string> allowed;  // child template names of a restricted template
};

class XTemplateSet {
 public:
  // A later definition of a name replaces the earlier one.
  void Add(XTemplate definition);
  const XTemplate* Find(const std::string& name) const;
  size_t Size() const { return m_templates.size(); }

 private:
  std::map<std::string, XTemplate> m_templates;
};

// The standard templates of meshes, frames, materials, skins and
// animations, as an X file in the text encoding.
std::string_view StandardTemplatesText();

// The published identifiers of the standard templates the loaders test for.
extern const platform::GUID TID_D3DRMFrame;
extern const platform::GUID TID_D3DRMFrameTransformMatrix;
extern const platform::GUID TID_D3DRMMesh;
extern const platform::GUID TID_D3DRMMeshNormals;
extern const platform::GUID TID_D3DRMMeshTextureCoords;
extern const platform::GUID TID_D3DRMMeshMaterialList;
extern const platform::GUID TID_D3DRMMaterial;
extern const platform::GUID TID_D3DRMTextureFilename;
extern const platform::GUID TID_D3DRMAnimationSet;
extern const platform::GUID TID_D3DRMAnimation;
extern const platform::GUID TID_D3DRMAnimationKey;
extern const platform::GUID DXFILEOBJ_XSkinMeshHeader;
extern const platform::GUID DXFILEOBJ_SkinWeights;

}  // namespace gfx::xfile
