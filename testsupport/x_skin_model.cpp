/*
 * Builds the model as a value tree: small helpers return finished nodes, and the one public
 * function hangs them into meshes, frames and an animation set. Nodes are copied into their
 * parents, so each must be complete before it is added. Bones, frames and the animation meet only
 * through equal name strings.
 */
#include "testsupport/x_skin_model.h"

namespace testsupport {

namespace {

// Sixteen floats row by row with the translation in the last row, so a point is multiplied as a
// row vector.
XField Matrix(float tx, float ty, float tz) {
  return XFloatArray({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1});
}

XNode Material(const std::string& texture) {
  // faceColor, power, specular and emissive colours: structures, not arrays.
  XNode material{"Material", "", {XFloatTuples({1, 1, 1, 1}, 4), XFloat(0), XFloatTuples({0, 0, 0}, 3),
                                   XFloatTuples({0, 0, 0}, 3)}, {}, {}};
  // Clearing the flag makes each colour a plain member of one element that holds its three or four
  // floats.
  for (XField& field : material.fields) field.isArray = false;
  material.children.push_back(XNode{"TextureFilename", "", {XString(texture)}, {}, {}});
  return material;
}

// The two lists run in parallel, weight i belonging to vertex i. The count comes from vertices
// alone, so both must have the same length.
XNode SkinWeights(const std::string& bone, const std::vector<uint32_t>& vertices, const std::vector<float>& weights,
                  float offsetY) {
  return XNode{"SkinWeights", "", {XString(bone), XUint(static_cast<uint32_t>(vertices.size())), XUintArray(vertices),
                                   XFloatArray(weights), Matrix(0, offsetY, 0)}, {}, {}};
}

// An AnimationKey of `type` with keys {time, values}.
XNode Keys(uint32_t type, const std::vector<std::pair<uint32_t, std::vector<float>>>& keys) {
  XField field{{}, true};
  for (const auto& [time, values] : keys) {
    // The value count sits between time and values: {10, {0, 3, 0}} becomes 10, 3, 0, 3, 0, the
    // first two as integers.
    std::vector<XScalar> element{time, static_cast<uint32_t>(values.size())};
    for (float v : values) element.emplace_back(v);
    field.elements.push_back(std::move(element));
  }
  return XNode{"AnimationKey", "", {XUint(type), XUint(static_cast<uint32_t>(keys.size())), field}, {}, {}};
}

}  // namespace

XFileContent TwoBoneSkinModel() {
  // Both faces wind the same way and so agree with the normal (0, 0, 1).
  XNode mesh{"Mesh", "Square", {XUint(4), XFloatTuples({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 3), XUint(2),
                                XFaces({{0, 1, 2}, {1, 3, 2}})}, {}, {}};
  mesh.children.push_back(XNode{"MeshNormals", "", {XUint(1), XFloatTuples({0, 0, 1}, 3), XUint(2),
                                                    XFaces({{0, 0, 0}, {0, 0, 0}})}, {}, {}});
  mesh.children.push_back(XNode{"MeshTextureCoords", "", {XUint(4), XFloatTuples({0, 0, 1, 0, 0, 1, 1, 1}, 2)}, {}, {}});
  XNode materials{"MeshMaterialList", "", {XUint(2), XUint(2), XUintArray({0, 1})}, {}, {}};
  materials.children.push_back(Material("bark.dds"));
  materials.children.push_back(Material("leaf.dds"));
  mesh.children.push_back(materials);
  // At most two weights on a vertex, two bones on a face, and two bones in all.
  mesh.children.push_back(XNode{"XSkinMeshHeader", "", {XUint(2), XUint(2), XUint(2)}, {}, {}});
  // The weights of a vertex add up to 1 over the bones; vertex 2 gets 0.5 from each.
  mesh.children.push_back(SkinWeights("Bip01:Root", {0, 1, 2}, {1, 1, 0.5f}, 0));
  mesh.children.push_back(SkinWeights("Bip01|Tip", {2, 3}, {0.5f, 1}, -1));

  XNode tip{"Frame", "Bip01|Tip", {}, {XNode{"FrameTransformMatrix", "", {Matrix(0, 1, 0)}, {}, {}}}, {}};
  XNode root{"Frame", "Bip01:Root", {}, {XNode{"FrameTransformMatrix", "", {Matrix(0, 0, 0)}, {}, {}}, tip}, {}};
  XNode model{"Frame", "Model", {}, {root, mesh}, {}};

  XNode animation{"Animation", "TipMove", {}, {}, {"Bip01|Tip"}};
  // Key type 0 is rotation, a quaternion with w first; type 2 below is position.
  animation.children.push_back(Keys(0, {{0, {1, 0, 0, 0}}, {10, {1, 0, 0, 0}}}));
  animation.children.push_back(Keys(2, {{0, {0, 1, 0}}, {10, {0, 3, 0}}}));
  XNode set{"AnimationSet", "Grow", {}, {animation}, {}};
  return XFileContent{{}, {model, set}};
}

}  // namespace testsupport
