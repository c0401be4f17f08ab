// The X-file reader: one model written in the text and binary encodings and
// their compressed forms reads back to the same objects; templates declared
// in a file, references by name, and refusal of data that does not hold together.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/d3dx/d3dx_skin_mesh.h"
#include "gfx/xfile/x_file.h"
#include "testsupport/x_skin_model.h"

namespace gfx::xfile {
namespace {

using testsupport::XFileContent;

// Hands each test a fresh reader holding just the standard templates. A failed registration is
// reported with EXPECT because the ASSERT macros return without a value, which does not compile in
// a function that returns an XFile.
XFile StandardFile() {
  XFile file;
  std::string error;
  EXPECT_TRUE(file.RegisterStandardTemplates(error)) << error;
  return file;
}

// Builds a new reader for each call, so templates declared in one input cannot reach the next.
// Binary and compressed data go through here too, since the header inside the bytes chooses the
// decoding.
bool ParseText(const std::string& text, XDocument& document, std::string& error) {
  return StandardFile().Parse(text.data(), text.size(), document, error);
}

// Object trees compared member by member.
void ExpectSame(const XObject& a, const XObject& b) {
  EXPECT_EQ(a.TypeName(), b.TypeName());
  EXPECT_EQ(a.Name(), b.Name());
  // The sizes must match before the loop indexes both lists. ASSERT leaves just this call of
  // ExpectSame, so a caller goes on to compare the remaining siblings.
  ASSERT_EQ(a.Values().size(), b.Values().size()) << a.TypeName();
  for (size_t i = 0; i < a.Values().size(); ++i) {
    EXPECT_EQ(a.Values()[i].kind, b.Values()[i].kind);
    // For a string, bits is an index into its own object's string list, so the texts are compared
    // and not the indexes.
    if (a.Values()[i].kind == XValueKind::String) {
      EXPECT_EQ(a.StringAt(a.Values()[i].bits), b.StringAt(b.Values()[i].bits));
    } else {
      // Floats are compared as bit patterns, so the encodings must agree exactly, with no
      // tolerance.
      EXPECT_EQ(a.Values()[i].bits, b.Values()[i].bits) << a.TypeName() << " value " << i;
    }
  }
  ASSERT_EQ(a.Children().size(), b.Children().size());
  for (size_t i = 0; i < a.Children().size(); ++i) {
    EXPECT_EQ(a.Children()[i].isReference, b.Children()[i].isReference);
    EXPECT_EQ(a.Children()[i].referenceName, b.Children()[i].referenceName);
    ASSERT_TRUE(a.Children()[i].object && b.Children()[i].object);
    // References are not followed: the target is compared where its owner holds it, and following
    // it could loop if an object referred to one of its ancestors.
    if (!a.Children()[i].isReference) ExpectSame(*a.Children()[i].object, *b.Children()[i].object);
  }
}

TEST(XFileTest, EveryEncodingReadsTheSameModel) {
  const XFileContent model = testsupport::TwoBoneSkinModel();
  const std::string text = testsupport::WriteXText(model);
  const std::string binary = testsupport::WriteXBinary(model);
  const std::vector<std::string> others = {binary, testsupport::WriteXBinary(model, true),
                                           testsupport::CompressX(text, 100), testsupport::CompressX(binary, 64)};
  XFile file = StandardFile();
  XDocument reference;
  std::string error;
  ASSERT_TRUE(file.Parse(text.data(), text.size(), reference, error)) << error;
  ASSERT_EQ(reference.objects.size(), 2u);
  for (const std::string& other : others) {
    XDocument document;
    ASSERT_TRUE(file.Parse(other.data(), other.size(), document, error)) << error;
    ASSERT_EQ(document.objects.size(), 2u);
    for (size_t i = 0; i < 2; ++i) ExpectSame(*reference.objects[i], *document.objects[i]);
  }
}

TEST(XFileTest, MembersReadByNameAndReferencesResolve) {
  const std::string text = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
  XDocument document;
  std::string error;
  ASSERT_TRUE(ParseText(text, document, error)) << error;
  const XObject& model = *document.objects[0];
  EXPECT_EQ(model.Type(), TID_D3DRMFrame);
  const XObject& mesh = *model.Children()[1].object;
  ASSERT_EQ(mesh.Type(), TID_D3DRMMesh);
  uint32_t faces = 0;
  ASSERT_TRUE(mesh.Member("nFaces").ReadUint(faces));
  EXPECT_EQ(faces, 2u);
  XCursor vertices = mesh.Member("vertices");
  float v[12];
  ASSERT_TRUE(vertices.ReadFloats(v, 12));
  // With three floats to a vertex, indexes 9 to 11 are the fourth vertex, and these two are its x
  // and y.
  EXPECT_EQ(v[9], 1.0f);
  EXPECT_EQ(v[10], 1.0f);
  // A reference names a frame nested two levels down in another top-level object.
  const XObject& animation = *document.objects[1]->Children()[0].object;
  ASSERT_TRUE(animation.Children()[0].isReference);
  ASSERT_NE(animation.Children()[0].object, nullptr);
  EXPECT_EQ(animation.Children()[0].object->Name(), "Bip01|Tip");
  EXPECT_EQ(animation.Children()[0].object->Type(), TID_D3DRMFrame);
}

TEST(XFileTest, TemplatesDeclaredInTheFileHoldForThatFile) {
  XFileContent content;
  content.templates.push_back({"Sway", "11111111-2222-3333-4444-555555555555",
                               {{"DWORD", "nValues", ""}, {"FLOAT", "values", "nValues"}, {"STRING", "label", ""}},
                               false});
  content.objects.push_back({"Sway", "wind", {testsupport::XUint(3), testsupport::XFloatArray({1, 2, 3}),
                                              testsupport::XString("gust")}, {}, {}});
  XFile file = StandardFile();
  for (const std::string& data : {testsupport::WriteXText(content), testsupport::WriteXBinary(content)}) {
    XDocument document;
    std::string error;
    ASSERT_TRUE(file.Parse(data.data(), data.size(), document, error)) << error;
    ASSERT_EQ(document.objects.size(), 1u);
    platform::GUID id;
    ASSERT_TRUE(platform::GuidFromString("{11111111-2222-3333-4444-555555555555}", &id));
    EXPECT_EQ(document.objects[0]->Type(), id);
    float values[3];
    std::string label;
    // The values lie flat as 3, 1.0, 2.0, 3.0 and then the string, so "values" starts at index 1.
    // After three floats the cursor stands on the label, which shows that it runs on past the
    // member it was opened at.
    XCursor cursor = document.objects[0]->Member("values");
    ASSERT_TRUE(cursor.ReadFloats(values, 3));
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_TRUE(cursor.ReadString(label));
    EXPECT_EQ(label, "gust");
  }
  // Parse adds declared templates to a copy of the registered set, so the reader itself has not
  // learned Sway.
  EXPECT_EQ(file.Templates().Find("Sway"), nullptr);
}

TEST(XFileTest, DataThatDoesNotHoldTogetherIsRefused) {
  const std::string binary = testsupport::WriteXBinary(testsupport::TwoBoneSkinModel());
  std::string listTooLong = binary;
  // The mesh's first integer list {4} (its vertex count) made to claim 0x7F000001 values.
  const size_t list = listTooLong.find(std::string("\x06\x00\x01\x00\x00\x00\x04\x00\x00\x00", 10), 16);
  ASSERT_NE(list, std::string::npos);
  // The ten bytes found are a two-byte token 6, a four-byte count of 1 and the value 4, low byte
  // first. The count takes offsets 2 to 5, so its highest byte is the one at offset 5.
  listTooLong[list + 5] = '\x7F';
  std::string compressedShort = testsupport::CompressX(binary, 64);
  // Offset 16 holds the low byte of the stated total size. One more than the truth leaves the
  // blocks a byte short; a byte of 0xFF would wrap to 0 and the blocks would exceed the total,
  // which is refused as well.
  compressedShort[16] = static_cast<char>(compressedShort[16] + 1);
  std::string noSignature = testsupport::CompressX(binary, 64);
  // After the 16-byte header and the 4-byte total come the first block's two 2-byte sizes, so its
  // C stands at 16 + 4 + 4 = 24.
  noSignature[24] = 'X';
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"no header", "Mesh { 1; }"},
      {"unknown format", "xof 0302abc 0032 "},
      {"array larger than the data", "xof 0302txt 0032 Mesh { 1000000; 0.0; 0.0; 0.0;; }"},
      {"unknown template", "xof 0302txt 0032 Shrub { 1; }"},
      {"children in a closed template", "xof 0302txt 0032 Vector { 1.0; 2.0; 3.0; Vector { 1; 2; 3; } }"},
      {"object not closed", "xof 0302txt 0032 Frame root { Frame tip {"},
      {"string for a number", "xof 0302txt 0032 Vector { \"x\"; 2.0; 3.0; }"},
      {"binary list past the end", listTooLong},
      {"binary cut in a token", binary.substr(0, 30)},
      {"compressed size mismatch", compressedShort},
      {"compressed block without CK", noSignature},
  };
  for (const auto& c : cases) {
    XDocument document;
    std::string error;
    EXPECT_FALSE(ParseText(c.data, document, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(XFileTest, LoadsFromMemoryRecordAndRefusesUnknownOptions) {
  const std::string text = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
  DXFILELOADMEMORY memory{text.data(), static_cast<uint32_t>(text.size())};
  XDocument document;
  std::string error;
  XFile file = StandardFile();
  EXPECT_TRUE(file.Load(&memory, DXFILELOAD_FROMMEMORY, document, error)) << error;
  EXPECT_EQ(document.objects.size(), 2u);
  // 7 is neither load option, so the call must fail before source is read as either kind.
  EXPECT_FALSE(file.Load(&memory, 7, document, error));
  EXPECT_FALSE(file.Load("/nonexistent/model.x", DXFILELOAD_FROMFILE, document, error));
}

TEST(SkinMeshLoadTest, MeshMaterialsAndBonesFromTheModel) {
  const std::string text = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
  XDocument document;
  std::string error;
  ASSERT_TRUE(ParseText(text, document, error)) << error;
  const XObject* mesh = document.objects[0]->Children()[1].object;
  ComPtr<ID3DXBuffer> adjacency, materials, names, transforms;
  ComPtr<ID3DXSkinMesh> skin;
  DWORD materialCount = 0;
  ASSERT_EQ(D3DXLoadSkinMeshFromXof(mesh, 0, nullptr, adjacency.Put(), materials.Put(), &materialCount, names.Put(),
                                    transforms.Put(), skin.Put()),
            D3D_OK);
  ASSERT_EQ(materialCount, 2u);
  const auto* entries = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
  EXPECT_STREQ(entries[1].pTextureFilename, "leaf.dds");
  ASSERT_EQ(skin->GetNumBones(), 2u);
  EXPECT_STREQ(static_cast<char**>(names->GetBufferPointer())[1], "Bip01|Tip");
  // Row 3 holds the translation, so this is the y offset in the second bone's matrix.
  EXPECT_EQ(static_cast<const D3DXMATRIX*>(transforms->GetBufferPointer())[1].m[3][1], -1.0f);
  ComPtr<ID3DXMesh> original;
  ASSERT_EQ(skin->GetOriginalMesh(original.Put()), D3D_OK);
  EXPECT_EQ(original->GetNumVertices(), 4u);
  EXPECT_EQ(original->GetNumFaces(), 2u);
  DWORD vertices[2];
  float weights[2];
  // The arrays above have room for two entries, so the count has to be checked before
  // GetBoneInfluence fills them.
  ASSERT_EQ(skin->GetNumBoneInfluences(1), 2u);
  ASSERT_EQ(skin->GetBoneInfluence(1, vertices, weights), D3D_OK);
  EXPECT_EQ(weights[0], 0.5f);

  // A face corner past the vertex list is invalid data.
  const std::string bad = "xof 0302txt 0032 Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 7;; }";
  // The parser checks structure and not what an index means, so corner 7 with 3 vertices is left
  // for the loader to refuse. Parsing into document again also destroys the earlier objects, so
  // mesh must not be used from here on.
  ASSERT_TRUE(ParseText(bad, document, error)) << error;
  EXPECT_EQ(D3DXLoadSkinMeshFromXof(document.objects[0].get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    skin.Put()),
            D3DXERR_INVALIDDATA);
}

}  // namespace
}  // namespace gfx::xfile
