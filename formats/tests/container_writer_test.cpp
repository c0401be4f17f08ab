/*
 * Builds containers in memory and checks where the bytes land, both in the block and in the
 * written file. A new writer already holds a tagCourse, so the first append starts at
 * sizeof(tagCourse). The offsets that the append calls return go back into SetSlot or NameObject,
 * and Finish comes before Write.
 */
#include "formats/course/container_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/container_layout.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace formats {
namespace {

using testsupport::U32;

TEST(ContainerWriter, SlotSetFromAnAppendLandsInTheGrownBlock) {
  ContainerWriter w;
  const std::vector<uint8_t> table(1 << 20, 7);  // large enough to move the block
  // The append is complete before SetSlot runs, so the slot has to be written to the block where
  // it lies after growing.
  w.SetSlot(kSlotTextures, w.Append(table.data(), table.size()));
  EXPECT_EQ(w.Header().Slot(kSlotTextures), sizeof(tagCourse));
  EXPECT_EQ(w.Size(), sizeof(tagCourse) + table.size());
}

TEST(ContainerWriter, ObjectsFollowTheBlockAndTheirDescriptorsNameThem) {
  ContainerWriter w;
  const uint32_t table = w.AppendZero(2 * sizeof(tagDescriptor));
  w.NameObject(table, w.AddObject({1, 2, 3}));
  w.NameObject(table + sizeof(tagDescriptor), w.AddObject({4, 5, 6, 7, 8}));
  ASSERT_EQ(w.Finish(), ContainerWriter::Status::kOk);

  testsupport::TempDir dir("writer");
  const std::filesystem::path path = dir / "out.lib";
  ASSERT_TRUE(w.Write(path.string()));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  const std::vector<uint8_t> f = testsupport::ReadBytes(path);
  const uint32_t block = sizeof(tagCourse) + 2 * sizeof(tagDescriptor);
  ASSERT_EQ(f.size(), block + 8u);
  // Descriptor fields: source location at 0, swap location at 4, size at 12.
  EXPECT_EQ(U32(f, table + 0), block);
  EXPECT_EQ(U32(f, table + 4), block);
  EXPECT_EQ(U32(f, table + 12), 3u);
  // The second descriptor starts 19 bytes after the first, and its object follows the first
  // object's three bytes without padding.
  EXPECT_EQ(U32(f, table + 19 + 0), block + 3);
  EXPECT_EQ(U32(f, table + 19 + 12), 5u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + block, f.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace formats
