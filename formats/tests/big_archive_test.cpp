#include "formats/archive/big_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/archive_encoders.h"

namespace formats {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::encoders::BuildArchive;
using testsupport::encoders::Member;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::vector<Member>& kMembers = testsupport::encoders::kSampleCourseMembers;

// ---------------------------------------------------------------------------
// Directory operations

TEST(ArchiveDirectory, BothKindsFindMembersByNameAndIndex) {
  for (int kind : {1, 2}) {
    const Bytes a = BuildArchive(kind, kMembers);
    SCOPED_TRACE("kind " + std::to_string(kind));
    EXPECT_EQ(ArchiveKind(a.data(), a.size()), kind);
    EXPECT_EQ(ArchiveMemberCount(a.data(), a.size()), 4);

    // Names compare case-insensitively.
    for (const char* name : {"h01.mis", "H01.MIS", "H01.QZH", "textures.fsh"}) {
      int offset = -1, size = -1;
      const char* found = BIG_locateentry(a.data(), a.size(), name, 0, &offset, &size);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_TRUE(strcasecmp(found, name) == 0) << name;
      const uint8_t* m = ArchiveMemberByName(a.data(), a.size(), name);
      ASSERT_EQ(m, a.data() + offset);
      EXPECT_EQ(LastMemberSize(), size);
    }
    const uint8_t* heights = ArchiveMemberByName(a.data(), a.size(), "H01.QZH");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(heights), size_t(LastMemberSize())), "heights!");

    // By index, and names by index.
    for (int i = 0; i < 4; ++i) {
      const uint8_t* m = ArchiveMemberByIndex(a.data(), a.size(), i);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(Bytes(m, m + LastMemberSize()), kMembers[size_t(i)].data);
      char name[64];
      ASSERT_TRUE(ArchiveMemberName(a.data(), a.size(), i, name, sizeof name));
      EXPECT_EQ(std::string(name), kMembers[size_t(i)].name);
    }

    // Misses are silent and zero the outputs.
    int offset = -1, size = -1;
    EXPECT_EQ(BIG_locateentry(a.data(), a.size(), "H01.QF1", 0, &offset, &size), nullptr);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(BIG_locateentry(a.data(), a.size(), nullptr, 4, &offset, &size), nullptr);
    EXPECT_EQ(ArchiveMemberByName(a.data(), a.size(), "H01.MI"), nullptr);
    EXPECT_EQ(LastMemberSize(), 0);
    char name[64] = "junk";
    EXPECT_FALSE(ArchiveMemberName(a.data(), a.size(), 9, name, sizeof name));
    EXPECT_STREQ(name, "");
    // A name that does not fit the caller's buffer is not cut.
    char tiny[8] = "junk";
    EXPECT_FALSE(ArchiveMemberName(a.data(), a.size(), 2, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
  }
}

// Archives of both kinds written byte by byte. Each has a third entry-like
// record after the directory end and a header count of 3: it is member data,
// not an entry. "A.TXT" lies at 0x10000, so both bytes of a 3-byte offset
// above the lowest matter.
Bytes HandMadeArchive(int kind) {
  Bytes a;
  if (kind == 1) {
    a = {0xC0, 0xFB, 0x00, 0x1A, 0x00, 0x03,                            // D = 26: ends at 30
         0x00, 0x00, 0x26, 0x00, 0x00, 0x03, 'b', '.', 'd', 'a', 't', 0,  // offset 38, size 3
         0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 'A', '.', 'T', 'X', 'T', 0,  // offset 0x10000, size 2
         0x00, 0x00, 0x26, 0x00, 0x00, 0x01, 'c', 0};
  } else {
    a = {'B', 'I', 'G', 'F', 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2C,
         0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x03, 'b', '.', 'd', 'a', 't', 0,
         0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 'A', '.', 'T', 'X', 'T', 0,
         0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x01, 'c', 0};
  }
  a.insert(a.end(), {'x', 'y', 'z'});
  a.resize(0x10000, 0);
  a.insert(a.end(), {'h', 'i'});
  return a;
}

TEST(ArchiveDirectory, HandMadeLayoutsOfBothKinds) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const Bytes a = HandMadeArchive(kind);
    ASSERT_EQ(ArchiveKind(a.data(), a.size()), kind);
    int offset = -1, size = -1;
    const char* name = BIG_locateentry(a.data(), a.size(), "B.DAT", 0, &offset, &size);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "b.dat");
    EXPECT_EQ(offset, kind == 1 ? 38 : 54);
    EXPECT_EQ(size, 3);
    name = BIG_locateentry(a.data(), a.size(), nullptr, 1, &offset, &size);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "A.TXT");
    EXPECT_EQ(offset, 0x10000);
    EXPECT_EQ(size, 2);
    const uint8_t* m = ArchiveMemberByName(a.data(), a.size(), "a.txt");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), size_t(LastMemberSize())), "hi");
    // The walk stops at the directory end, whatever the count says.
    EXPECT_EQ(ArchiveMemberByName(a.data(), a.size(), "c"), nullptr);
    EXPECT_EQ(BIG_locateentry(a.data(), a.size(), nullptr, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(ArchiveMemberCount(a.data(), a.size()), 2);
    EXPECT_TRUE(CheckArchive(a.data(), a.size(), nullptr));
    // A count below the entries is what the count says.
    Bytes fewer = a;
    fewer[kind == 1 ? 5 : 11] = 1;
    EXPECT_EQ(ArchiveMemberCount(fewer.data(), fewer.size()), 1);
  }
}

TEST(ArchiveDirectory, NotAnArchive) {
  const Bytes text = Str("just some text, no archive here");
  EXPECT_EQ(ArchiveKind(text.data(), text.size()), 0);
  EXPECT_EQ(ArchiveMemberCount(text.data(), text.size()), 0);
  EXPECT_EQ(ArchiveMemberByIndex(text.data(), text.size(), 0), nullptr);
  const Bytes shortBig = Str("BIGF1234");
  EXPECT_EQ(ArchiveKind(shortBig.data(), shortBig.size()), 0);
  std::string why;
  EXPECT_FALSE(CheckArchive(text.data(), text.size(), &why));
  EXPECT_FALSE(why.empty());
}

TEST(ArchiveDirectory, EmptyDirectoryDespiteTheCount) {
  // Kind 1 with D = 2: the directory ends where it starts.
  Bytes a = BuildArchive(1, kMembers);
  a[2] = 0;
  a[3] = 2;
  EXPECT_EQ(ArchiveMemberByName(a.data(), a.size(), "H01.MIS"), nullptr);
  EXPECT_EQ(ArchiveMemberByIndex(a.data(), a.size(), 0), nullptr);
  // The count in the header says 4, but no entry stands behind it.
  EXPECT_EQ(ArchiveMemberCount(a.data(), a.size()), 0);
  EXPECT_TRUE(CheckArchive(a.data(), a.size(), nullptr));
}

TEST(ArchiveDirectory, DamagedDirectories) {
  struct Case {
    const char* what;
    int kind;
    void (*damage)(Bytes&);
  };
  const Case cases[] = {
      {"member size past the end", 1, [](Bytes& a) { a[11] = 0xFF; }},  // size of entry 0
      {"member offset past the end", 2, [](Bytes& a) { a[16] = 0x7F; }},
      {"directory end past the data", 2, [](Bytes& a) { a[13] = 0x7F; a.resize(60); }},
      {"name without its NUL at the end of the data", 1, [](Bytes& a) { a.resize(6 + 6 + 3); a[3] = 200; }},
  };
  for (const Case& c : cases) {
    Bytes a = BuildArchive(c.kind, kMembers);
    c.damage(a);
    std::string why;
    EXPECT_FALSE(CheckArchive(a.data(), a.size(), &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A member outside the archive is never served, even by the raw lookups.
  Bytes a = BuildArchive(1, kMembers);
  a[11] = 0xFF;
  EXPECT_EQ(ArchiveMemberByName(a.data(), a.size(), "H01.MIS"), nullptr);
  EXPECT_NE(ArchiveMemberByName(a.data(), a.size(), "H01.QZH"), nullptr);
}

TEST(ArchiveDirectory, LocateMany) {
  const Bytes a = BuildArchive(2, kMembers);
  char names[] = "h01.mis,missing,TEXTURES.FSH";
  const uint8_t* results[3] = {};
  EXPECT_EQ(BIG_locatemany(a.data(), a.size(), names, results, 3), 3);
  EXPECT_STREQ(names, "h01.mis,missing,TEXTURES.FSH");
  EXPECT_EQ(results[0], ArchiveMemberByName(a.data(), a.size(), "H01.MIS"));
  EXPECT_EQ(results[1], nullptr);
  EXPECT_EQ(results[2], ArchiveMemberByName(a.data(), a.size(), "TEXTURES.FSH"));
}

}  // namespace
}  // namespace formats
