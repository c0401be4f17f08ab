// Poly objects built, written and read back byte for byte; galleries read
// from their ini files under a comma-decimal locale.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <clocale>
#include <cstring>
#include <fstream>

#include "course/gallery.h"
#include "course/poly_object.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> WriteObject(tagPolyObject* object, const fs::path& path) {
  TFile file(path.c_str(), O_RDWR | O_CREAT | O_TRUNC);
  // A byte before the object: offsets count from the object's own start.
  EXPECT_EQ(file.Write("X", 1), 1);
  EXPECT_TRUE(object->Write(file));
  EXPECT_EQ(file.Seek(0, SEEK_CUR), file.Seek(0, SEEK_END));
  file.Close();
  std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
  return std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
}

TEST(PolyObject, WriteSharesVerticesAndReadsBackByteForByte) {
  testsupport::TempDir dir("verdanth-poly");
  tagPolyObject* object = CreateEmptyPolyObject(2);
  object->SetName("a name of thirty characters!!");
  EXPECT_STREQ(object->Name(), "a name of thirty charact");
  object->SetExtents(1, 2, 3);
  object->UpdateExtents(0, 2.5f, 3);
  EXPECT_EQ(object->minX, 0);
  EXPECT_EQ(object->maxY, 2.5f);
  EXPECT_EQ(object->minY, 2);
  EXPECT_EQ(object->maxZ, 3);
  const int32_t info[2] = {8, 0x1234};
  tagPolyGroup* g0 = object->CreateGroup(0, 1, 3, 7, const_cast<int32_t*>(info), 5);
  tagPolyVertex* v = object->Vertices(0);
  for (int i = 0; i < 3; ++i) v[i] = tagPolyVertex{float(i), 1, 2, 0xFFFFFFFF, 0.5f, 0.25f, {}};
  const uint16_t tri[3] = {0, 1, 2};
  std::memcpy(object->GetPolys(0), tri, 6);
  // The second group (an index past the count) shares the first group's
  // vertices.
  tagPolyGroup* g1 = object->CreateGroup(9, 1, 3, 8, nullptr, 6);
  EXPECT_EQ(g1, object->Group(1));
  const int32_t sharedVertices = g0->vertices;
  const int32_t ownVertices = g1->vertices;
  g1->vertices = sharedVertices;
  const uint16_t tri2[3] = {2, 1, 0};
  std::memcpy(object->GetPolys(1), tri2, 6);

  const std::vector<uint8_t> first = WriteObject(object, dir.path() / "a.bin");
  // Head, two groups, vertices once, two triangle lists, the extended info.
  ASSERT_EQ(first.size(), 61u + 2 * 44 + 3 * 32 + 2 * 6 + 8);
  tagPolyGroup written[2];
  std::memcpy(written, first.data() + 61, sizeof written);
  EXPECT_EQ(written[0].vertices, 149);
  EXPECT_EQ(written[0].triangles, 149 + 96);
  EXPECT_EQ(written[0].extendedInfo, 149 + 96 + 6);
  EXPECT_EQ(written[1].vertices, 149);
  EXPECT_EQ(written[1].triangles, 149 + 96 + 6 + 8);
  EXPECT_EQ(written[1].extendedInfo, 0);
  EXPECT_EQ(written[0].value, 5u);
  EXPECT_EQ(written[1].textureId, 8);
  int32_t total;
  std::memcpy(&total, first.data() + 28, 4);
  EXPECT_EQ(total, 3);  // shared vertices are counted once
  EXPECT_EQ(std::memcmp(first.data() + 149, v, 96), 0);
  EXPECT_EQ(std::memcmp(first.data() + 149 + 96 + 6, info, 8), 0);
  ASSERT_TRUE(CheckPolyObject(first.data(), first.size(), nullptr));

  // The file form, written again, gives the same bytes.
  std::vector<uint8_t> copy = first;
  auto* read = reinterpret_cast<tagPolyObject*>(copy.data());
  EXPECT_FALSE(read->IsBuilt());
  uint16_t firstIndex;
  std::memcpy(&firstIndex, read->GetPolys(1), 2);  // file-form arrays need not be aligned
  EXPECT_EQ(firstIndex, 2);
  EXPECT_EQ(WriteObject(read, dir.path() / "b.bin"), first);

  // Moved by the transform: rotated a quarter turn about Y, doubled, moved.
  read->Transform(10, 0, 0, 3.14159265f / 2, 2);
  tagPolyVertex moved[3];
  std::memcpy(moved, read->Vertices(0), sizeof moved);
  EXPECT_NEAR(moved[1].x, 10 + 2 * 2, 1e-4);  // (1, 1, 2): z turns towards +x
  EXPECT_NEAR(moved[1].y, 2, 1e-4);
  EXPECT_NEAR(moved[1].z, -2, 1e-4);

  g1->vertices = ownVertices;
  delete object;
}

TEST(PolyObject, CheckRefusesGroupsOutsideTheObject) {
  std::vector<uint8_t> bytes(61 + 44, 0);
  const int32_t one = 1;
  std::memcpy(bytes.data() + 24, &one, 4);
  EXPECT_TRUE(CheckPolyObject(bytes.data(), bytes.size(), nullptr));
  std::string why;
  const int32_t near_end = 100;
  std::memcpy(bytes.data() + 61 + 12, &near_end, 4);
  std::memcpy(bytes.data() + 61 + 16, &one, 4);  // a vertex that does not fit
  EXPECT_FALSE(CheckPolyObject(bytes.data(), bytes.size(), &why));
  EXPECT_EQ(why, "the vertices or triangles of group 0 lie outside the object");
  EXPECT_FALSE(CheckPolyObject(bytes.data(), 100, &why));
  EXPECT_EQ(why, "the group table does not fit the object");
}

class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        active_ = true;
        break;
      }
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool Active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

 private:
  bool active_ = false;
};

TEST(Gallery, ReadFromItsIniUnderACommaLocale) {
  testsupport::TempDir dir("verdanth-gallery");
  ASSERT_TRUE(testsupport::WriteFile(dir.path() / "G07.INI",
                                     "[GalleryInfo]\nNumSections=13\n"
                                     "[Section000]\nStartPtX=10\nStartPtZ=1.5\nEndPtX=2.25\nNumRows=12\n"
                                     "Row00Density=0.75\nRow03Spacing=1.5\nBenchWidth=\nNumBenches=3\n"
                                     "LookDirection=abc\n"
                                     "[Section012]\nEndPtZ=-1.5\nStartPtWeight=2.5\nNumRows=1\n"));
  CommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no comma-decimal locale is installed";
  std::unique_ptr<Verdanth::GalleryInfo> info(Verdanth::GalleryInfo::FromFile(7, dir.path().string(), 500.0f, -6.0f));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::localeconv()->decimal_point[0], ',');  // the locale is back
  ASSERT_EQ(info->GetNumSections(), 13);
  EXPECT_EQ(info->Size(), 4 + 116 * 13);
  const Verdanth::GallerySection& s = info->GetSection(0);
  EXPECT_FLOAT_EQ(s.startPtX, 620.0f);  // 10 feet, in inches, plus the offset
  EXPECT_FLOAT_EQ(s.startPtZ, 12.0f);   // 1.5 feet read with its point
  EXPECT_FLOAT_EQ(s.endPtX, 527.0f);
  EXPECT_FLOAT_EQ(s.endPtZ, -6.0f);
  EXPECT_EQ(s.numRows, 8);  // a section holds eight rows
  EXPECT_FLOAT_EQ(s.rows[0].density, 0.75f);
  EXPECT_FLOAT_EQ(s.rows[0].spacing, 23.0f);
  EXPECT_FLOAT_EQ(s.rows[3].spacing, 1.5f);
  EXPECT_FLOAT_EQ(s.rows[7].density, 0.5f);
  EXPECT_FLOAT_EQ(s.benchWidth, 16.0f);  // empty value: the default
  EXPECT_FLOAT_EQ(s.benchSpacing, 24.0f);
  EXPECT_EQ(s.numBenches, 3);
  EXPECT_FLOAT_EQ(s.lookDirection, 0.0f);  // no number: the default
  EXPECT_FLOAT_EQ(s.startPtWeight, 1.0f);
  const Verdanth::GallerySection& last = info->GetSection(12);
  EXPECT_FLOAT_EQ(last.endPtZ, -24.0f);
  EXPECT_FLOAT_EQ(last.startPtWeight, 2.5f);
  EXPECT_EQ(last.numRows, 1);
}

TEST(Gallery, NoFileNoBlockAndZeroSections) {
  testsupport::TempDir dir("verdanth-gallery");
  EXPECT_EQ(Verdanth::GalleryInfo::FromFile(3, dir.path().string(), 0, 0), nullptr);
  ASSERT_TRUE(testsupport::WriteFile(dir.path() / "g03.ini", "[GalleryInfo]\nNumSections=0\n"));
  std::unique_ptr<Verdanth::GalleryInfo> info(Verdanth::GalleryInfo::FromFile(3, dir.path().string(), 0, 0));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetNumSections(), 0);
  // A stored block that claims more sections than it holds does not fit.
  std::vector<uint8_t> block(4 + 116, 0);
  const int32_t two = 2;
  std::memcpy(block.data(), &two, 4);
  EXPECT_FALSE(Verdanth::GalleryInfo::Fits(block.data(), block.size()));
}

}  // namespace
