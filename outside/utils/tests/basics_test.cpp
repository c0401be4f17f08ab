/*
 * Unit tests for small helpers: a CRC, GUID text, power-of-two rounding, an ordered key, a locale
 * guard, a millisecond counter, a debug log and a scoped lock. Most compare results with fixed
 * values; the CRC is also checked against zlib. The locale, log and lock tests touch state that
 * outlives a single call, so their steps must stay in order: set the state, check inside the
 * scope, then check again after it ends.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "outside/utils/crc.h"
#include "outside/utils/debug_log.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/misc.h"
#include "outside/utils/power_of_2.h"
#include "platform/guid.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(Crc, MatchesZlibAndTheCheckValue) {
  const char check[] = "123456789";
  EXPECT_EQ(CrcC::MakeCRC(check, 9), 0xCBF43926u);
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 13);
  uLong z = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  EXPECT_EQ(CrcC::MakeCRC(data.data(), data.size()), uint32_t(z));
  // Zero length gives 0, the CRC of no data, even though the pointer is valid.
  EXPECT_EQ(CrcC::MakeCRC(data.data(), 0), 0u);
  CrcC c(CrcC::MakeCRC(check, 9));
  EXPECT_EQ(uint32_t(c), 0xCBF43926u);
}

TEST(GuidUtils, StringRoundTripAndRejection) {
  const platform::GUID g{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  // 38 characters of braces, digits and dashes plus the NUL. The 'x' fill makes a missing
  // terminator show up in the string comparison.
  char buf[39];
  memset(buf, 'x', sizeof buf);
  CGUIDUtils::StringFromGUID(&g, buf);
  EXPECT_STREQ(buf, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  platform::GUID back{};
  ASSERT_TRUE(CGUIDUtils::GUIDFromString(buf, &back));
  EXPECT_TRUE(CGUIDUtils::IsEqualGuid(back, g));
  EXPECT_FALSE(CGUIDUtils::GUIDFromString(nullptr, &back));
  // The last group has 11 digits instead of 12, so the text is one character short and must be
  // refused.
  EXPECT_FALSE(CGUIDUtils::GUIDFromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", &back));
  platform::GUID a{}, b{};
  ASSERT_TRUE(CGUIDUtils::CreateGUID(&a));
  ASSERT_TRUE(CGUIDUtils::CreateGUID(&b));
  EXPECT_FALSE(CGUIDUtils::IsEqualGuid(a, b));
}

TEST(PowerOf2, ClosestAndNext) {
  struct Case {
    int v, max;
    float factor;
    int closest;
  } cases[] = {
      {1, 1024, 1.0f, 1},      {64, 1024, 1.0f, 64},    {1024, 1024, 1.0f, 1024},
      {256, 1024, 1.5f, 256},  {95, 1024, 1.0f, 64},    {96, 1024, 1.0f, 128},  // tie goes up
      {97, 1024, 1.0f, 128},   {80, 1024, 1.0f, 64},    {80, 1024, 1.5f, 64},
      {90, 1024, 1.5f, 128},   {2000, 1024, 1.0f, 1024}, {900, 1024, 1.0f, 1024},
      {0, 1024, 1.0f, 1},      {-5, 1024, 1.0f, 1},     {3, 1024, 1.0f, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPowerOf2::Closest(c.v, c.max, c.factor), c.closest) << c.v << " " << c.factor;
  struct NextCase {
    int v, max, next;
  } next[] = {{1, 1024, 1}, {2, 1024, 2}, {3, 1024, 4}, {65, 1024, 128}, {64, 1024, 64},
              {1023, 1024, 1024}, {5000, 1024, 1024}, {0, 1024, 1}, {100, 64, 64}};
  for (const NextCase& c : next) EXPECT_EQ(CPowerOf2::Next(c.v, c.max), c.next) << c.v;
}

TEST(LibObjInfo, OrdersByGuidThenIndex) {
  // g1 and g2 differ only in their last byte, so the order is right only if the whole GUID is
  // compared before the index: {g1, 7} must precede {g2, 0}.
  platform::GUID g1{1, 0, 0, {0}}, g2{1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, g3{2, 0, 0, {0}};
  std::map<Utils::CLibObjInfo, int> m;
  m[{g3, 0}] = 5;
  m[{g2, 0}] = 4;
  m[{g1, 7}] = 3;
  m[{g1, 2}] = 2;
  m[{g1, 7}] = 9;  // same key replaces
  std::vector<int> order;
  for (auto& [k, v] : m) order.push_back(v);
  EXPECT_EQ(order, (std::vector<int>{2, 9, 4, 5}));
}

TEST(ForceLocale, ClassicDecimalPointOnThisThreadOnly) {
  locale_t de = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!de) GTEST_SKIP() << "no German locale installed";
  locale_t old = uselocale(de);
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f", 1.5);
  // Shows that the comma is really in effect, so the point printed below must come from
  // ForceLocale.
  EXPECT_STREQ(buf, "1,5");
  {
    ForceLocale force;
    snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
    // With a comma locale strtod would stop at the point and return 2.
    EXPECT_DOUBLE_EQ(strtod("2.25", nullptr), 2.25);
  }
  snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5");
  // The thread must leave the locale before it is freed; freeing one still in use is undefined.
  uselocale(old);
  freelocale(de);
}

TEST(ForceLocale, NestsAndRestores) {
  // A null locale only queries the current one and changes nothing.
  locale_t before = uselocale(static_cast<locale_t>(0));
  {
    ForceLocale a;
    {
      ForceLocale b;
    }
    char buf[16];
    snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0.5");
  }
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
}

TEST(AccurateTickCount, AdvancesInMilliseconds) {
  uint32_t t0 = GetAccurateTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Unsigned subtraction stays right if the counter wraps between the two readings.
  uint32_t dt = GetAccurateTickCount() - t0;
  EXPECT_GE(dt, 29u);
  EXPECT_LT(dt, 2000u);
}

TEST(DebugLog, CategoryNamesAndFileStore) {
  const char* expected[] = {"Unspecified", "Asserts",  "Scripting",     "Audio",     "Timing",
                            "Animator",    "Camera",   "BallFlight",    "Swing",     "Jov",
                            "Game",        "Network",  "Render",        "Scorecard", "GUI",
                            "Profiler",    "IdealPosition", "AI",       "AIGolfer",  "AIAbility",
                            "SpeedTest",   "Always",   "All",           "File"};
  for (int i = 0; i < 24; ++i) EXPECT_STREQ(TypedDebugStrings::CategoryName(i), expected[i]);
  EXPECT_STREQ(TypedDebugStrings::CategoryName(24), "Unspecified");
  EXPECT_STREQ(TypedDebugStrings::CategoryName(-1), "Unspecified");

  testsupport::TempDir dir("utils_log_");
  std::string path = (dir / "debug.log").string();
  TypedDebugStrings::SetLogFile(path);
  Logger converter("Converter");  // constructing writes nothing
  std::ifstream none(path);
  EXPECT_FALSE(none.good());
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::Timing, "Preload Time: 12\n");
  // A copy writes to the same log file, in call order with the original.
  TypedDebugStrings copy = TypedDebugStrings::GetInstance();
  copy.Log(99, "odd category");
  converter.Log("named line");
  TypedDebugStrings::SetLogFile("");
  EXPECT_EQ(testsupport::ReadText(path),
            "[Timing] Preload Time: 12\n[Unspecified] odd category\n[Converter] named line\n");
}

}  // namespace

namespace {

TEST(ObjectLockTest, HoldsTheSectionForItsLifetime) {
  platform::CriticalSection section;
  int counter = 0;
  // Declared outside the block so that the join comes after the lock is released; joining inside
  // would deadlock.
  std::thread other;
  {
    ObjectLock lock(&section);
    other = std::thread([&] {
      ObjectLock inner(&section);
      counter = 2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // EXPECT rather than ASSERT: an early return would destroy a joinable thread and terminate the
    // program.
    EXPECT_EQ(counter, 0);  // the other thread waits for the lock
    counter = 1;
  }
  other.join();
  EXPECT_EQ(counter, 2);
  ObjectLock none(nullptr);  // holds nothing
}

}  // namespace
