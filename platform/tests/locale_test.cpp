/*
 * Checks the lookup of locale items, first against a fake source with one item set and then
 * against the glibc locales found on the machine. A ScopedLocaleSource puts a source in place, and
 * GetLocaleInfo then answers from it. Expected texts are in the narrow code page, so the euro sign
 * is the single byte 0x80.
 */
#include "platform/locale.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace platform;

std::string Read(uint32_t type, int size = 16) {
  char buffer[16] = {};
  int n = GetLocaleInfo(LOCALE_USER_DEFAULT, type, buffer, size);
  return n > 0 ? std::string(buffer) : std::string("<none>");
}

TEST(Locale, FakeItemsAndBufferSizes) {
  auto fake = std::make_shared<FakeLocale>();
  fake->Set(LOCALE_SCURRENCY, "EUR");
  ScopedLocaleSource scoped(fake);
  char buffer[8];
  // Size 0 asks for the length needed, which counts the NUL: "EUR" needs 4.
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, nullptr, 0), 4);
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, buffer, 4), 4);
  EXPECT_STREQ(buffer, "EUR");
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, buffer, 3), 0);  // does not fit
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8), 0);   // not set
}

struct RealCase {
  const char* name;
  std::vector<std::pair<uint32_t, std::string>> items;
};

TEST(Locale, GlibcLocalesGiveTheItems) {
  const std::vector<RealCase> cases = {
      {"C",
       {{LOCALE_SDECIMAL, "."}, {LOCALE_STHOUSAND, ","}, {LOCALE_SCURRENCY, "$"}, {LOCALE_ICURRENCY, "0"},
        {LOCALE_IMEASURE, "1"}, {LOCALE_SDATE, "/"}}},
      {"en_US.UTF-8",
       {{LOCALE_SDECIMAL, "."}, {LOCALE_STHOUSAND, ","}, {LOCALE_SCURRENCY, "$"}, {LOCALE_ICURRENCY, "0"},
        {LOCALE_SNEGATIVESIGN, "-"}, {LOCALE_SSHORTDATE, "MM/dd/yyyy"}, {LOCALE_SDATE, "/"},
        {LOCALE_IMEASURE, "1"}}},
      {"de_DE.UTF-8",
       {{LOCALE_SDECIMAL, ","}, {LOCALE_STHOUSAND, "."}, {LOCALE_SCURRENCY, "\x80"}, {LOCALE_ICURRENCY, "3"},
        {LOCALE_SNEGATIVESIGN, "-"}, {LOCALE_SSHORTDATE, "dd.MM.yyyy"}, {LOCALE_SDATE, "."},
        {LOCALE_IMEASURE, "0"}}},
      // Date fields joined by characters outside the narrow code page: the
      // date items cannot be read (no stray bytes of a multi-byte character).
      {"ja_JP.UTF-8", {{LOCALE_SDECIMAL, "."}, {LOCALE_SSHORTDATE, "<none>"}, {LOCALE_SDATE, "<none>"}}},
  };
  int tried = 0;
  for (const RealCase& c : cases) {
    auto locale = GlibcLocale(c.name);
    if (!locale) continue;  // not installed here
    ++tried;
    ScopedLocaleSource scoped(locale);
    for (const auto& [type, value] : c.items) EXPECT_EQ(Read(type), value) << c.name << " item " << type;
  }
  // Locales that are not installed are skipped, so without this count the test could pass having
  // compared nothing.
  EXPECT_GE(tried, 1);
  EXPECT_EQ(GlibcLocale("xx_NOWHERE.UTF-8"), nullptr);
}

}  // namespace
