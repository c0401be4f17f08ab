// A test-side writer of X files: a small tree of data objects (and template
// declarations) written in the text or the binary encoding, either of them
// optionally in the compressed form. Tests describe one model once and load
// it in every encoding.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

using XScalar = std::variant<uint32_t, float, std::string>;

// One member of a data object: its elements, each a run of scalars (a plain
// member is one element of one scalar; a Vector array is elements of three).
struct XField {
  std::vector<std::vector<XScalar>> elements;
  bool isArray = false;
};

struct XNode {
  std::string type;
  std::string name;
  std::vector<XField> fields;
  std::vector<XNode> children;
  std::vector<std::string> references;  // written before the children
};

struct XTemplateMember {
  std::string type;  // a primitive keyword or a template name
  std::string name;
  std::string dimension;  // empty for a single value; a number or a member name
};

struct XTemplateDeclaration {
  std::string name;
  std::string guid;  // without braces
  std::vector<XTemplateMember> members;
  bool open = false;
};

struct XFileContent {
  std::vector<XTemplateDeclaration> templates;
  std::vector<XNode> objects;
};

// Field helpers.
XField XUint(uint32_t value);
XField XFloat(float value);
XField XString(const std::string& value);
XField XUintArray(const std::vector<uint32_t>& values);
XField XFloatArray(const std::vector<float>& values);
// Elements of `width` floats each.
XField XFloatTuples(const std::vector<float>& values, size_t width);
// Mesh faces: each element {corner count, corners...}.
XField XFaces(const std::vector<std::vector<uint32_t>>& faces);

std::string WriteXText(const XFileContent& content);
std::string WriteXBinary(const XFileContent& content, bool doubleFloats = false);
// The compressed form of a text or binary file: blocks of at most blockSize
// bytes, each deflated with the output before it as its window.
std::string CompressX(const std::string& file, size_t blockSize = 32768);

}  // namespace testsupport
