/*
 * Supplies the vocabulary for reading X-file templates: a lookup from type keyword to primitive, a
 * registry keyed by template name, the identifiers that objects are compared with, and the
 * standard definitions as text. StandardTemplatesText only hands back that text; a set knows those
 * templates once they have been parsed and passed to Add one by one. Members and allowed children
 * name their templates by string, the same key that Find takes. The identifiers stand both in the
 * constants and in the text, and the two must agree.
 */
#include "gfx/xfile/x_templates.h"

namespace gfx::xfile {

// The match is exact and case-sensitive. "DWORD" gives Dword, while "dword" gives None, the same
// answer as a template name such as "Vector".
XPrimitive PrimitiveFromKeyword(std::string_view word) {
  // Several spellings share one primitive: BYTE becomes Uchar, and LPSTR, CSTRING and UNICODE all
  // become String, so the spelling used in a file can't be recovered from the result.
  static constexpr std::pair<std::string_view, XPrimitive> kWords[] = {
      {"WORD", XPrimitive::Word},     {"DWORD", XPrimitive::Dword},   {"FLOAT", XPrimitive::Float},
      {"DOUBLE", XPrimitive::Double}, {"CHAR", XPrimitive::Char},     {"UCHAR", XPrimitive::Uchar},
      {"BYTE", XPrimitive::Uchar},    {"SWORD", XPrimitive::Sword},   {"SDWORD", XPrimitive::Sdword},
      {"STRING", XPrimitive::String}, {"LPSTR", XPrimitive::String},  {"CSTRING", XPrimitive::String},
      {"UNICODE", XPrimitive::String}};
  for (const auto& [text, primitive] : kWords)
    if (text == word) return primitive;
  return XPrimitive::None;
}

// The whole entry is overwritten, so a second definition of a name doesn't merge with the members
// or restriction of the first. A pointer that Find gave earlier for that name stays valid but then
// shows the new definition.
void XTemplateSet::Add(XTemplate definition) {
  std::string name = definition.name;
  m_templates[name] = std::move(definition);
}

// The pointer leads into the map, whose entries don't move when others are added, so it holds as
// long as the set does. An unknown name gives null.
const XTemplate* XTemplateSet::Find(const std::string& name) const {
  auto it = m_templates.find(name);
  return it == m_templates.end() ? nullptr : &it->second;
}

namespace {

// The arguments follow the printed form: a, b and c are the first three groups, d0 and d1 the
// fourth, d2 to d7 the last. The text 3D82AB46-62DA-11CF-AB39-0020AF71E433 thus ends in the bytes
// 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33.
constexpr platform::GUID MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                                  uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7) {
  return platform::GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declarations in
// the header are what let other files link to these, so a new identifier needs one too.
const platform::GUID TID_D3DRMFrame = MakeGuid(0x3D82AB46, 0x62DA, 0x11CF, 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33);
const platform::GUID TID_D3DRMFrameTransformMatrix =
    MakeGuid(0xF6F23F41, 0x7686, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
const platform::GUID TID_D3DRMMesh = MakeGuid(0x3D82AB44, 0x62DA, 0x11CF, 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33);
// This identifier differs from those of the frame matrix, texture coordinates and material list
// only in the last digit of its first group (3 against 1, 0 and 2).
const platform::GUID TID_D3DRMMeshNormals =
    MakeGuid(0xF6F23F43, 0x7686, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
const platform::GUID TID_D3DRMMeshTextureCoords =
    MakeGuid(0xF6F23F40, 0x7686, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
const platform::GUID TID_D3DRMMeshMaterialList =
    MakeGuid(0xF6F23F42, 0x7686, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
// The text below repeats this identifier twice, in Material itself and in the child restriction of
// MeshMaterialList.
const platform::GUID TID_D3DRMMaterial =
    MakeGuid(0x3D82AB4D, 0x62DA, 0x11CF, 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33);
const platform::GUID TID_D3DRMTextureFilename =
    MakeGuid(0xA42790E1, 0x7810, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
const platform::GUID TID_D3DRMAnimationSet =
    MakeGuid(0x3D82AB50, 0x62DA, 0x11CF, 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33);
const platform::GUID TID_D3DRMAnimation =
    MakeGuid(0x3D82AB4F, 0x62DA, 0x11CF, 0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33);
const platform::GUID TID_D3DRMAnimationKey =
    MakeGuid(0x10DD46A8, 0x775B, 0x11CF, 0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3);
const platform::GUID DXFILEOBJ_XSkinMeshHeader =
    MakeGuid(0x3CF169CE, 0xFF7C, 0x44AB, 0x93, 0xC0, 0xF7, 0x8F, 0x62, 0xD1, 0x72, 0xE2);
const platform::GUID DXFILEOBJ_SkinWeights =
    MakeGuid(0x6F0D123B, 0xBAD2, 0x4167, 0xA0, 0xD0, 0x80, 0x22, 0x4F, 0x25, 0xFA, 0xBB);

// The view refers to a string literal, so it stays valid for the whole run. Its first 16
// characters are a file header, which has to be skipped before the rest goes to an XTokenizer.
std::string_view StandardTemplatesText() {
  // The header must start right after the parenthesis, since a line break there would shift it.
  // Templates stand before those that use them, and a count before the array it sizes: a
  // SkinWeights with nWeights 2 flattens to 1 + 1 + 2 + 2 + 16 = 22 values.
  return R"(xof 0302txt 0064
template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11cf-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11cf-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11cf-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11cf-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11cf-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11cf-AB39-0020AF71E433>
  ColorRGBA faceColor; FLOAT power; ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11cf-AB39-0020AF71E433>
  DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <4885AE62-78E8-11cf-8F52-0040333594A3>
  DWORD nFaceWrapValues; array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11cf-8F52-0040333594A3>
  DWORD nTextureCoords; array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11cf-8F52-0040333594A3>
  DWORD nMaterials; DWORD nFaceIndexes; array DWORD faceIndexes[nFaceIndexes]; [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>] }
template MeshNormals { <F6F23F43-7686-11cf-8F52-0040333594A3>
  DWORD nNormals; array Vector normals[nNormals]; DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11cf-8F52-0040333594A3>
  DWORD nVertexColors; array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433>
  DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11cf-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11cf-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11cf-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11cf-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11cf-8F52-0040333594A3>
  DWORD keyType; DWORD nKeys; array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11cf-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11cf-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11cf-AB39-0020AF71E433> [Animation <3D82AB4F-62DA-11cf-AB39-0020AF71E433>] }
template XSkinMeshHeader { <3CF169CE-FF7C-44ab-93C0-F78F62D172E2>
  WORD nMaxSkinWeightsPerVertex; WORD nMaxSkinWeightsPerFace; WORD nBones; }
template VertexDuplicationIndices { <B8D65549-D7C9-4995-89CF-53A9A8B031E3>
  DWORD nIndices; DWORD nOriginalVertices; array DWORD indices[nIndices]; }
template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
  STRING transformNodeName; DWORD nWeights; array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights];
  Matrix4x4 matrixOffset; }
)";
}

}  // namespace gfx::xfile
