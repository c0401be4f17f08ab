/*
 * Looks up dialogs, menus and accelerator tables by type and id and checks a few header fields in
 * their raw bytes. Lookups are asserted before the data is read, because an id that is not there
 * yields an empty result.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"
#include "platform/resources.h"

namespace {

// Joins two bytes, low byte first, so the result does not depend on alignment or host byte order.
// The caller must make sure that offset + 1 lies inside the data.
uint16_t Word(const platform::ResourceData& r, size_t offset) {
  const auto* b = static_cast<const uint8_t*>(r.data);
  return uint16_t(b[offset] | (b[offset + 1] << 8));
}

TEST(LanguageResources, DialogsMenusAndAcceleratorsAreFoundById) {
  const std::vector<uint32_t> dialogs = {149, 150, 151, 152, 164, 165, 170, 171, 188, 190, 191, 207, 234, 266, 267,
                                         268, 274, 276, 277, 278, 279, 280, 283, 284, 286, 287, 288, 289, 291};
  for (uint32_t id : dialogs) {
    auto dialog = platform::FindResource(platform::RT_DIALOG, id);
    ASSERT_TRUE(dialog) << id;
    // 18 bytes is the fixed dialog header, which covers the item count read at offset 8.
    ASSERT_GE(dialog->size, 18u);
    EXPECT_EQ(Word(*dialog, 8), 2) << "two buttons in dialog " << id;
  }
  EXPECT_FALSE(platform::FindResource(platform::RT_DIALOG, 153u));
  EXPECT_TRUE(platform::FindResource(240u, 284u));  // dialog-init data
  EXPECT_TRUE(platform::FindResource(240u, 286u));

  for (uint32_t id : {128u, 129u, 130u, 282u, 292u, 7050u, 7075u}) {
    auto menu = platform::FindResource(platform::RT_MENU, id);
    ASSERT_TRUE(menu) << id;
    EXPECT_EQ(Word(*menu, 0), 0) << id;              // template version
    EXPECT_EQ(Word(*menu, 4) & 0x10, 0x10) << id;    // starts with a pop-up
  }

  for (uint32_t id : {128u, 129u}) {
    auto table = platform::FindResource(platform::RT_ACCELERATOR, id);
    ASSERT_TRUE(table) << id;
    // Entries are 8 bytes long, and flag 0x80 ends the table.
    ASSERT_EQ(table->size % 8, 0u);
    size_t entries = table->size / 8;
    for (size_t i = 0; i < entries; ++i)
      EXPECT_EQ((Word(*table, i * 8) & 0x80) != 0, i + 1 == entries) << "only the last entry is marked";
  }
}

}  // namespace
