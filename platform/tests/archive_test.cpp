// The archive stream: the string length forms at their boundaries, counts
// against the bytes there are, and the sticky failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/archive.h"

namespace {

using platform::CArchive;

TEST(ArchiveTest, StringLengthFormsAtTheirBoundaries) {
  // length -> the prefix bytes the class library's form gives it.
  const struct {
    size_t length;
    std::vector<uint8_t> prefix;
  } cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'q');
    CArchive out;
    out.WriteString(text);
    ASSERT_EQ(out.Bytes().size(), c.prefix.size() + c.length);
    EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().begin() + c.prefix.size()), c.prefix);
    CArchive in(out.Bytes().data(), out.Bytes().size());
    std::string back;
    ASSERT_TRUE(in.ReadString(back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(in.Remaining(), 0u);
    // One character short of the stated length is refused, not read past the end.
    CArchive cut(out.Bytes().data(), out.Bytes().size() - 1);
    if (c.length > 0) {
      EXPECT_FALSE(cut.ReadString(back));
      EXPECT_TRUE(cut.Failed());
    }
  }
}

TEST(ArchiveTest, WideStringMarkerAndShortPrefixesAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {{0xFF, 0xFE, 0xFF, 0x01, 'a', 0}, {0xFF, 0x01}, {0xFF, 0xFF, 0xFF, 1}};
  for (const auto& bytes : bad) {
    CArchive in(bytes.data(), bytes.size());
    std::string text;
    EXPECT_FALSE(in.ReadString(text));
    EXPECT_FALSE(in.Error().empty());
  }
}

TEST(ArchiveTest, CountsAreCheckedAgainstTheBytesThatRemainAndFailureSticks) {
  CArchive out;
  out.WriteInt32(3);
  out.WriteInt32(-1);
  out.Write("abcdefgh", 8);
  CArchive in(out.Bytes().data(), out.Bytes().size());
  int32_t count = 0;
  EXPECT_TRUE(in.ReadCount(count, 10, 1, "items"));  // 12 bytes remain for 3 items of at least 1
  EXPECT_FALSE(in.ReadCount(count, 10, 1, "items"));  // negative
  EXPECT_NE(in.Error().find("items -1"), std::string::npos);
  // The first reason is kept and later reads fail too.
  uint8_t byte = 0;
  EXPECT_FALSE(in.ReadUint8(byte));
  EXPECT_NE(in.Error().find("items -1"), std::string::npos);

  CArchive big(out.Bytes().data(), out.Bytes().size());
  EXPECT_FALSE(big.ReadCount(count, 10, 5, "points"));  // 3 x 5 bytes > 12
  EXPECT_FALSE(CArchive().Read(&byte, 1));  // a storing archive does not read
}

}  // namespace
