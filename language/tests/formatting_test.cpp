/*
 * Checks the exact text that the formatting functions build for distances, speeds, money, dates
 * and scores, against a registry and a locale the tests control. The fixture installs a fake
 * locale as the global source before a test body runs and clears it afterwards; tests then alter
 * single items of that same object. Metric or imperial is a stored choice, either set with
 * SetMetric or derived from the locale on first use. Output strings are reused between calls, so
 * the comparisons also show that old text is replaced. The last test swaps the fake for an
 * installed German locale.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "testsupport/temp_dir.h"

namespace {

using platform::FakeLocale;

// A registry in a temporary folder and a fake locale for each test.
class Formatting : public ::testing::Test {
 protected:
  void SetUp() override { UseLocale(FakeLocale::UnitedStates()); }

  // The fixture keeps its own pointer to the installed locale, so a later Set or Remove through
  // locale_ changes what the formatting functions read on their next call.
  void UseLocale(std::shared_ptr<FakeLocale> locale) {
    locale_ = locale;
    platform::SetLocaleSource(locale);
  }
  // The locale source is global and would outlive the fixture, so it is cleared before the next
  // test starts.
  ~Formatting() override { platform::SetLocaleSource(nullptr); }

  static std::string InterfaceKey() { return std::string(GetProductKey()) + "\\Interface"; }
  // The stored "Metric" byte, or -1 when there is none.
  static int StoredMetric() {
    RegEntry entry(platform::HKEY_CURRENT_USER, InterfaceKey().c_str());
    unsigned char value = 0;
    // Only a result of exactly 1 counts as success, which keeps a stored 0 (imperial) apart from
    // -1 (no usable value).
    return entry.GetValue("Metric", &value, 1) == 1 ? value : -1;
  }

  // As a member it is in place before SetUp runs and goes only after the destructor body, so a
  // choice stored by one test does not reach the next.
  testsupport::ScopedRegistry registry_;
  std::shared_ptr<FakeLocale> locale_;
};

TEST_F(Formatting, MetricChoiceFromRegistryThenLocale) {
  // No value: the locale's measurement decides and is stored.
  locale_->Set(platform::LOCALE_IMEASURE, "0");
  std::string s;
  // Printing is enough to make the choice: 40 in is 1.016 m, which rounds to 1, and the metric
  // choice is written on the way.
  PrintDistance(s, 40.0f, false);
  EXPECT_EQ(s, "1 m");
  EXPECT_EQ(StoredMetric(), 1);
  EXPECT_TRUE(InMetric());
  // From now on the stored value decides, whatever the locale says.
  locale_->Set(platform::LOCALE_IMEASURE, "1");
  EXPECT_TRUE(InMetric());
  // SetMetric returns the setting it has just made, not the one it replaced.
  EXPECT_FALSE(SetMetric(false));
  EXPECT_EQ(StoredMetric(), 0);
  EXPECT_FALSE(InMetric());
  EXPECT_TRUE(SetMetric(true));
  EXPECT_TRUE(InMetric());
}

TEST_F(Formatting, MetricChoiceFallbacks) {
  locale_->Set(platform::LOCALE_IMEASURE, "1");
  EXPECT_FALSE(InMetric());  // United States units, stored as 0
  EXPECT_EQ(StoredMetric(), 0);

  testsupport::TempDir other("language-registry");
  // An empty folder hides the 0 stored above, so the next call must choose again. Switching in
  // mid-test works because the choice is read from the registry and not kept in memory.
  setenv("GREENHOLLOW_REGISTRY", other.path().c_str(), 1);
  locale_->Remove(platform::LOCALE_IMEASURE);
  EXPECT_FALSE(InMetric());  // unreadable: imperial, nothing stored
  EXPECT_EQ(StoredMetric(), -1);
  // The same folder can be used again because the fallback wrote nothing; a stored 0 would win
  // over the locale here.
  locale_->Set(platform::LOCALE_IMEASURE, "2");
  EXPECT_TRUE(InMetric());  // anything but "1" is metric

  // A value that is not one byte long is not the choice.
  testsupport::TempDir third("language-registry");
  setenv("GREENHOLLOW_REGISTRY", third.path().c_str(), 1);
  CreateRegEntry entry(platform::HKEY_CURRENT_USER, InterfaceKey().c_str());
  // Both bytes are 1, which would mean metric if the first were used, while the locale says
  // imperial. A false answer therefore shows that the value was passed over.
  const unsigned char two[2] = {1, 1};
  ASSERT_TRUE(entry.SetValue("Metric", two, 2, platform::REG_BINARY));
  locale_->Set(platform::LOCALE_IMEASURE, "1");
  EXPECT_FALSE(InMetric());
}

struct DistanceCase {
  bool metric;
  float inches;
  bool keepSign;
  const char* distance;  // PrintDistance
  const char* shortDistance;
  const char* longDistance;
};

// The unit follows the unrounded size, ignoring the sign: metric changes to meters between 39 and
// 40 in, imperial to feet at 48 in and to yards at 714 in. So 47.9 in prints as 48 in, not 4 ft.
// For -97.2 in, which is -8.1 ft, adding a half gives -7.6 and dropping the fraction gives -7; the
// short form rounds 8.1 to 8 first and then adds the sign, giving -8.
TEST_F(Formatting, DistancesInBothSystems) {
  // The sign is applied before rounding in PrintDistance and after it in
  // PrintShortDistance, so negative halves differ between the two.
  const std::vector<DistanceCase> cases = {
      {true, 40.0f, false, "1 m", "1 m", "1 Meters"},
      {true, 39.0f, false, "99 cm", "99 cm", "99 centimeters"},
      {true, 1000.0f, false, "25 m", "25 m", "25 Meters"},
      {true, -32.4f, true, "-81 cm", "-82 cm", "-81 centimeters"},
      {true, -32.4f, false, "82 cm", "82 cm", "82 centimeters"},
      {false, 48.0f, false, "4 ft", "4 ft", "4 feet"},
      {false, 47.9f, false, "48 in", "48 in", "48 inches"},
      {false, 714.0f, false, "20 yds", "20 yds", "20 Yards"},
      {false, 713.9f, false, "59 ft", "59 ft", "59 feet"},
      {false, 0.0f, true, "0 in", "0 in", "0 inches"},
      {false, -32.4f, true, "-31 in", "-32 in", "-31 inches"},
      {false, -32.4f, false, "32 in", "32 in", "32 inches"},
      {false, -97.2f, true, "-7 ft", "-8 ft", "-7 feet"},
      {false, -97.2f, false, "8 ft", "8 ft", "8 feet"},
      {false, 7200.0f, true, "200 yds", "200 yds", "200 Yards"},
  };
  for (const DistanceCase& c : cases) {
    // The print functions take no unit system, so it has to be stored before they are called.
    SetMetric(c.metric);
    std::string out;
    EXPECT_EQ(PrintDistance(out, c.inches, c.keepSign), int(std::string(c.distance).size()));
    EXPECT_EQ(out, c.distance) << c.inches << " metric " << c.metric;
    PrintShortDistance(out, c.inches, c.keepSign);
    EXPECT_EQ(out, c.shortDistance) << c.inches << " metric " << c.metric;
    PrintLongDistance(out, c.inches, c.keepSign);
    EXPECT_EQ(out, c.longDistance) << c.inches << " metric " << c.metric;
  }
}

// StandardizeDistance returns the size in the chosen unit without its sign: 40 in times 0.0254 is
// 1.016 m, and -72 in over 12 is 6 ft. The first flag selects the system, so no choice is stored
// beforehand; the second flag of ConvertDistance keeps the sign.
TEST_F(Formatting, DistanceConversionsTakeTheSystemAsArgument) {
  EXPECT_FLOAT_EQ(StandardizeDistance(40.0f, true), 1.016f);
  EXPECT_FLOAT_EQ(StandardizeDistance(-39.0f, true), 99.06f);
  EXPECT_FLOAT_EQ(StandardizeDistance(-72.0f, false), 6.0f);
  EXPECT_FLOAT_EQ(StandardizeDistance(720.0f, false), 20.0f);
  std::string s;
  EXPECT_STREQ(ConvertDistance(s, -97.2f, false, true), "-7");
  EXPECT_STREQ(ConvertDistance(s, -97.2f, false, false), "8");
  EXPECT_STREQ(ConvertDistance(s, 1e12f, false, false), "2147483647");  // held inside int
  EXPECT_STREQ(GetUnits(s, -40.0f, true), "m");
  EXPECT_STREQ(GetUnits(s, 39.0f, true), "cm");
  EXPECT_STREQ(GetUnits(s, 714.0f, false), "yds");
  EXPECT_STREQ(GetLongUnits(s, 47.0f, false), "inches");
  EXPECT_STREQ(GetLongUnits(s, 48.0f, false), "feet");
}

// Speeds come in as mph. Metric multiplies by about 1.609, so 10 becomes 16.09 and prints as 16.
// ConvertSpeed drops the sign, and a half rounds up: 10.4 gives 10 but 10.5 gives 11.
TEST_F(Formatting, Speeds) {
  std::string s;
  EXPECT_STREQ(ConvertSpeed(s, 10.0f, true), "16");
  EXPECT_STREQ(ConvertSpeed(s, -10.0f, true), "16");
  EXPECT_STREQ(ConvertSpeed(s, 10.4f, false), "10");
  EXPECT_STREQ(ConvertSpeed(s, 10.5f, false), "11");
  SetMetric(true);
  EXPECT_EQ(PrintSpeed(s, 25.0f), 7);
  EXPECT_EQ(s, "40 km/h");
  SetMetric(false);
  PrintSpeed(s, 25.0f);
  EXPECT_EQ(s, "25 mph");
}

struct LocaleCase {
  const char* name;
  // A function rather than an object, so the locale is made only when its case runs.
  std::shared_ptr<FakeLocale> (*make)();
  const char* floatText;
  // The byte 0x80 is the euro sign in Windows-1252. Its literal is kept apart from the digits
  // after it, because a hex escape would otherwise take them in.
  const char* money;
  const char* wholeMoney;
  const char* negativeMoney;
  // The dollar sign stays under both locales; only the grouping and the place of the symbol follow
  // the locale.
  const char* american;
  const char* americanNegative;
  const char* date;
  const char* dateNoYear;
  int parsed;  // ConvertMoneyToInt of `american`
};

TEST_F(Formatting, NumbersMoneyAndDatesUnderTwoLocales) {
  const std::vector<LocaleCase> cases = {
      {"United States", &FakeLocale::UnitedStates, "2.5", "$12.50", "$12", "-$3.25", "$1,234,567", "$-1,234,567",
       "07/05/02", "07/05", 1234567},
      {"Germany", &FakeLocale::Germany, "2,5", "\x80" "12,50", "\x80" "12", "-\x80" "3,25", "1.234.567 $",
       "-1.234.567 $", "05.07.02", "05.07", 1234567},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseLocale(c.make());
    std::string s;
    EXPECT_EQ(PrintFloat(s, "%.1f", 2.5f), 3);
    EXPECT_EQ(s, c.floatText);
    PrintMoney(s, 12.5f);
    EXPECT_EQ(s, c.money);
    // A whole amount prints without decimals.
    PrintMoney(s, 12.0f);
    EXPECT_EQ(s, c.wholeMoney);
    PrintMoney(s, -3.25f);
    EXPECT_EQ(s, c.negativeMoney);
    PrintAmericanMoney(s, 1234567);
    EXPECT_EQ(s, c.american);
    EXPECT_EQ(ConvertMoneyToInt(s), c.parsed);
    PrintAmericanMoney(s, static_cast<unsigned>(-1234567));
    EXPECT_EQ(s, c.americanNegative);
    PrintDate(s, 5, 7, 2002);
    EXPECT_EQ(s, c.date);
    // Year 0 leaves out the year together with the separator before it.
    PrintDate(s, 5, 7, 0);
    EXPECT_EQ(s, c.dateNoYear);
  }
}

TEST_F(Formatting, MoneyEdges) {
  std::string s;
  // The amount is passed as unsigned but its bits are read as signed: 3000000000 minus 4294967296
  // is -1294967296.
  const std::vector<std::pair<unsigned, const char*>> american = {
      {0, "$0"}, {999, "$999"}, {1000, "$1,000"}, {123456, "$123,456"},
      {static_cast<unsigned>(-123), "$-123"},  // no separator straight after the sign
      {static_cast<unsigned>(-1234), "$-1,234"}, {3000000000u, "$-1,294,967,296"}};
  for (const auto& [value, text] : american) {
    PrintAmericanMoney(s, value);
    EXPECT_EQ(s, text) << value;
  }
  // Currency placement, and the fallbacks without locale items.
  const std::vector<std::pair<const char*, const char*>> placement = {
      {"0", "$1,000"}, {"1", "1,000$"}, {"2", "$ 1,000"}, {"3", "1,000 $"}, {"7", "$1,000"}};
  for (const auto& [item, text] : placement) {
    // Items 0 to 3 put the symbol before or after the number, without or with a space. 7 is
    // outside that range and gives the same result as 0.
    locale_->Set(platform::LOCALE_ICURRENCY, item);
    PrintAmericanMoney(s, 1000);
    EXPECT_EQ(s, text) << item;
  }
  locale_->Remove(platform::LOCALE_ICURRENCY).Remove(platform::LOCALE_STHOUSAND);
  PrintAmericanMoney(s, 1000);
  EXPECT_EQ(s, "$1,000");

  EXPECT_EQ(ConvertMoneyToInt("$1,234"), 1234);
  EXPECT_EQ(ConvertMoneyToInt("12.50"), 1250);  // the point is removed, not read
  EXPECT_EQ(ConvertMoneyToInt("$ -1,000 "), -1000);
  EXPECT_EQ(ConvertMoneyToInt("abc"), 0);
  EXPECT_EQ(ConvertMoneyToInt("99999999999"), 2147483647);

  locale_->Remove(platform::LOCALE_SNEGATIVESIGN).Remove(platform::LOCALE_SCURRENCY);
  PrintMoney(s, -3.0f);
  EXPECT_EQ(s, "-3");  // keeps its own sign; no symbol
  locale_->Remove(platform::LOCALE_SDECIMAL);
  PrintMoney(s, 0.5f);
  EXPECT_EQ(s, "0.50");
  // 3e9 is a whole number but lies above the int range, and it keeps its two decimals, unlike 12.0
  // or -3.0.
  PrintMoney(s, 3e9f);
  EXPECT_EQ(s, "3000000000.00");
}

TEST_F(Formatting, FloatsAndDatesEdges) {
  std::string s;
  EXPECT_EQ(PrintFloat(s, "%5.2f yds", 3.14159f), 9);
  EXPECT_EQ(s, " 3.14 yds");
  locale_->Set(platform::LOCALE_SDECIMAL, ",");
  // A refused format leaves the string empty, so text from the call before does not remain.
  PrintFloat(s, "%.1f of %.1f", 1.0f);  // two conversions: refused
  EXPECT_EQ(s, "");
  PrintFloat(s, "%s", 1.0f);
  EXPECT_EQ(s, "");
  // The %% is not counted as a conversion, so this format has just one and is accepted.
  PrintFloat(s, "%g%%", 12.5f);
  EXPECT_EQ(s, "12,5%");
  // A format without a conversion is printed as it stands (the value is not used).
  EXPECT_EQ(PrintFloat(s, "100%% of 2.5", 1.0f), 11);
  EXPECT_EQ(s, "100% of 2,5");

  locale_->Remove(platform::LOCALE_SDATE).Remove(platform::LOCALE_SSHORTDATE);
  PrintDate(s, 31, 12, 1999);
  EXPECT_EQ(s, "123199");  // month first, no separator
  // The pattern decides whether month or day comes first, but the year is printed last even though
  // it leads here. 2103 is cut to its last two digits, 03.
  locale_->Set(platform::LOCALE_SSHORTDATE, "yyyy-MM-dd").Set(platform::LOCALE_SDATE, "-");
  PrintDate(s, 1, 2, 2103);
  EXPECT_EQ(s, "02-01-03");
}

TEST_F(Formatting, OrdinalsAndNumbers) {
  const std::vector<std::pair<int, const char*>> ordinals = {
      {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"}, {19, "19th"},
      {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {111, "111th"}, {112, "112th"}, {101, "101st"}, {0, "0th"},
      {-2, "2nd"}, {-2147483647 - 1, "2147483648th"}};
  std::string s;
  // 11 to 13 take "th" by their last two digits, so 111 does too while 101 ends in "st". The sign
  // is dropped, and the smallest int has a magnitude, 2147483648, that int itself cannot hold.
  for (const auto& [value, text] : ordinals) {
    EXPECT_EQ(PrintNumber(s, value), int(std::string(text).size()));
    EXPECT_EQ(s, text) << value;
  }
  const std::vector<std::pair<int, const char*>> positive = {{5, "5"}, {0, "-"}, {-3, "-"}};
  for (const auto& [value, text] : positive) {
    PrintPositiveNumber(s, value);
    EXPECT_EQ(s, text) << value;
  }
  struct Handicap {
    int value;
    bool dash;
    const char* text;
  };
  for (const Handicap& h : std::vector<Handicap>{
           {0, false, "0"}, {128, false, "128"}, {129, false, "None"}, {129, true, "-"}, {-1, false, "None"},
           {-1, true, "-"}}) {
    // Values from 0 to 128 print as numbers; outside that range the flag picks between a dash and
    // "None".
    PrintHandicap(s, h.value, h.dash);
    EXPECT_EQ(s, h.text) << h.value << " " << h.dash;
  }
}

TEST_F(Formatting, Scores) {
  struct Case {
    int (*print)(std::string&, int);
    int value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {&PrintStrokeScore, 0, "E"},          {&PrintStrokeScore, 3, "+3"},
      {&PrintStrokeScore, -2, "-2"},        {&PrintStablefordScore, 0, "0"},
      {&PrintStablefordScore, 4, "+4"},     {&PrintStablefordScore, -1, "-1"},
      {&PrintMatchScore, 0, "A/S"},         {&PrintMatchScore, 2, "2 Up"},
      {&PrintMatchScore, -3, "3 Down"},     {&PrintSkinsScore, 1, "1 Skin"},
      {&PrintSkinsScore, 0, "0 Skins"},     {&PrintSkinsScore, 4, "4 Skins"},
      {&PrintPracticeScore, 72, " "},       {&PrintSideBetAmount, 5, "5"},
      {&PrintSideBetAmount, 0, "0"},        {&PrintSideBetAmount, -5, "-5"},
  };
  for (const Case& c : cases) {
    std::string s = "before";
    EXPECT_EQ(c.print(s, c.value), int(std::string(c.text).size()));
    EXPECT_EQ(s, c.text) << c.value;
  }

  std::string s;
  // With 0 as the last number the result reads "1 Up" instead of "3 and 2".
  PrintMatchFinalScore(s, "Player1", 3, 2);
  EXPECT_EQ(s, "Player1 wins the match 3 and 2.");
  PrintMatchFinalScore(s, "Player1", 1, 0);
  EXPECT_EQ(s, "Player1 wins the match 1 Up.");

  const std::vector<std::tuple<int, int, int, const char*>> holes = {
      {18, 1, 18, "F"}, {3, 5, 18, "-"}, {7, 5, 18, "7"}, {5, 5, 18, "5"}};
  for (const auto& [hole, first, finished, text] : holes) {
    // The finishing hole gives F and a hole before the first one gives a dash; the first hole
    // itself prints as a number.
    PrintHoleNumber(s, hole, first, finished);
    EXPECT_EQ(s, text) << hole;
  }

  // 24261 is the id of the bet's name, and an id without a string gives a question mark. A win
  // gets a plus sign here, which PrintSideBetAmount leaves out.
  PrintSideBet(s, "Bob", 24261, 5);
  EXPECT_EQ(s, "Skin +5 Bob");
  PrintSideBet(s, "Bob", 24261, -5);
  EXPECT_EQ(s, "Skin -5 Bob");
  PrintSideBet(s, "Bob", 24261, 0);
  EXPECT_EQ(s, "Skin 0 Bob");
  PrintSideBet(s, "Bob", 9, 2);
  EXPECT_EQ(s, "? +2 Bob");

  // Without a readable negative sign.
  UseLocale(std::make_shared<FakeLocale>());
  s = "kept";
  // The string is left untouched and the result is its present length, 4 for "kept".
  EXPECT_EQ(PrintStrokeScore(s, -2), 4);
  EXPECT_EQ(s, "kept");
  PrintSideBetAmount(s, -5);
  EXPECT_EQ(s, "5");
  PrintSideBet(s, "Bob", 24261, -5);
  EXPECT_EQ(s, "Skin 5 Bob");
}

}  // namespace

namespace {

// Uses no fixture, so the fake locale is not in play, and it is skipped on machines without the
// German locale.
TEST(FormattingRealLocale, GermanGlibcLocale) {
  auto german = platform::GlibcLocale("de_DE.UTF-8");
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  platform::ScopedLocaleSource scoped(german);
  std::string s;
  PrintFloat(s, "%.2f", 3.5f);
  EXPECT_EQ(s, "3,50");
  PrintMoney(s, 12.5f);
  // The euro sign arrives as the single byte 0x80, as with the fake locale, although this locale
  // is UTF-8.
  EXPECT_EQ(s, "\x80" "12,50");
  PrintAmericanMoney(s, 1234567);
  EXPECT_EQ(s, "1.234.567 $");
  PrintDate(s, 5, 7, 2002);
  EXPECT_EQ(s, "05.07.02");
}

}  // namespace
