/*
 * Draws 512 ids from one generator, twice around the 256-step counter, and checks their length,
 * digits, counting and difference from their neighbours.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <set>

#include "emitter/telvane.h"
#include "support.h"

namespace telvane {
namespace {

TEST(UniqueIdTest, IdsAreHexCountedAndDistinct) {
  Component* object = Telvane_GetComponentFactory()->CreateUniqueIdGenerator();
  auto* generator = static_cast<UniqueIdGenerator*>(object);
  std::vector<std::string> ids;
  for (int i = 0; i < 512; ++i) {
    char buffer[32];
    // The fill makes writes visible: the end mark must land at index 28, and index 29 must keep
    // its x.
    std::memset(buffer, 'x', sizeof buffer);
    generator->MakeId(buffer);
    ASSERT_EQ(buffer[28], '\0');
    ASSERT_EQ(buffer[29], 'x');
    ids.emplace_back(buffer);
    ASSERT_EQ(ids.back().find_first_not_of("0123456789ABCDEF"), std::string::npos) << ids.back();
    ASSERT_EQ(ids.back().size(), 28u);
  }
  // The counter is the last two hex digits. FF is followed by 00, so ids 0 and 256 share a value.
  auto counter = [](const std::string& id) { return std::stoi(id.substr(26), nullptr, 16); };
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_EQ(counter(ids[i]), (counter(ids[i - 1]) + 1) % 256);
    EXPECT_NE(ids[i], ids[i - 1]);
  }
  EXPECT_EQ(counter(ids[0]), counter(ids[256]));
  // The clock fields are today's time (100-ns units since 1601).
  const uint64_t high = std::stoull(ids[0].substr(0, 2), nullptr, 16);
  EXPECT_GT(high, 0x01u);
  object->Release();
}

}  // namespace
}  // namespace telvane
