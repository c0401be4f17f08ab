// Units and the formatting of distances, speeds, money, dates, numbers and
// golf scores. Locale items come from the user's default locale and the
// metric choice from the user's registry key, both re-read on every call.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "language/language.h"
#include "language/language_internal.h"
#include "outside/utils/registry.h"
#include "platform/locale.h"
#include "platform/text_format.h"

namespace {

using language::LoadText;

using platform::FormatText;

// A locale item read into a buffer of `size` bytes; nothing when it cannot
// be read (or does not fit).
std::optional<std::string> LocaleItem(uint32_t type, int size = 8) {
  // A caller may ask for at most 16 bytes, the capacity of this buffer; the default of 8 suits the
  // short items, and the date items pass 16. A result of zero or less becomes nullopt, so that
  // each caller picks its own fallback.
  char buffer[16] = {};
  if (platform::GetLocaleInfo(platform::LOCALE_USER_DEFAULT, type, buffer, size) <= 0) return std::nullopt;
  return std::string(buffer);
}

// Replaces the first '.' by the locale's decimal separator (its first
// character) when that can be read.
void LocalizeDecimalPoint(std::string& text) {
  std::optional<std::string> decimal = LocaleItem(platform::LOCALE_SDECIMAL);
  if (!decimal) return;
  size_t dot = text.find('.');
  if (dot != std::string::npos) text[dot] = (*decimal)[0];
}

// trunc(v + 0.5) toward zero, held inside the range of int.
int RoundHalfUp(double v) {
  // Adding a half before truncating turns 2.5 into 3 and 2.4 into 2. The tests below come before
  // the cast because converting a NaN or an out-of-range double to int is undefined; NaN needs its
  // own test, since it compares false with both limits.
  double t = std::trunc(v + 0.5);
  if (std::isnan(t)) return 0;
  if (t >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (t <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(t);
}

// |v| without overflow for the most negative int.
long long Magnitude(int v) { return v < 0 ? -static_cast<long long>(v) : v; }

// Common ending of the Print functions: out is replaced, not appended to, and the length returned
// is in bytes. The text is a separate value, so it may have been built from out's old contents.
int Assign(std::string& out, std::string text) {
  out = std::move(text);
  return int(out.size());
}

// InMetric and StoreMetric both build their key here, so the choice is read from the same place it
// was written to.
std::string InterfaceKey() { return std::string(GetProductKey()) + "\\Interface"; }

// The choice is one binary byte, the size InMetric asks for when it reads it back. The result
// tells whether the write worked, but both callers ignore it.
bool StoreMetric(bool metric) {
  CreateRegEntry entry(platform::HKEY_CURRENT_USER, InterfaceKey().c_str());
  unsigned char value = metric ? 1 : 0;
  return entry.SetValue("Metric", &value, 1, platform::REG_BINARY);
}

// Distance scaling on the magnitude: centimetres or metres, inches, feet or
// yards.
float Scale(float d, bool metric) {
  if (metric) {
    // Inches become centimetres, and metres from 100 cm up: 39 in gives 99.06 (cm), 40 in gives
    // 101.6 cm and so 1.016 (m).
    float c = d * 2.54f;
    return c >= 100.0f ? c * 0.01f : c;
  }
  // The larger limit has to be tested first. From 714 in the result is yards (720 in gives 20),
  // from 48 in it is feet (60 in gives 5), and below that the inches stay as they are.
  if (d >= 714.0f) return d * 0.027777778f;
  if (d >= 48.0f) return d * 0.083333336f;
  return d;
}

// The breakpoints must stay equal to those in Scale, or a number would be printed with the wrong
// unit. The argument is the unscaled magnitude in inches. Truncating does not move the metric
// limit, because 100 is a whole number.
unsigned ShortUnitId(float d, bool metric) {
  if (metric) return std::trunc(d * 2.54f) >= 100.0f ? 23002 : 23003;
  if (d >= 714.0f) return 23004;
  if (d >= 48.0f) return 23005;
  return 23006;
}

// Same breakpoints as ShortUnitId, with the ids of the long unit names; a change to one of them,
// or to Scale, has to be made in all three.
unsigned LongUnitId(float d, bool metric) {
  if (metric) return d * 2.54f >= 100.0f ? 23007 : 23008;
  if (d >= 714.0f) return 23009;
  if (d >= 48.0f) return 23010;
  return 23011;
}

// The unit is chosen from the original inches, not from the converted number: 60 in prints as 5,
// and looking up a unit for 5 would give inches instead of feet.
int PrintWithUnits(std::string& out, float inches, bool keepSign, bool longNames) {
  bool metric = InMetric();
  float d = std::fabs(inches);
  std::string number;
  ConvertDistance(number, inches, metric, keepSign);
  std::string unit = LoadText(longNames ? LongUnitId(d, metric) : ShortUnitId(d, metric));
  return Assign(out, FormatText("%s %s", number.c_str(), unit.c_str()));
}

// True when `format` holds at most one conversion and that one takes a
// double (a format without one prints as it stands).
bool IsFloatFormat(const char* format) {
  // PrintFloat passes exactly one double, so a conversion that takes another type, or a second
  // one, would read an argument that is not there. "%.1f%%" passes with one conversion; "%d", "%f
  // %f" and "%*f" are refused, the last because its star would take an int.
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'l') ++p;
    // The end test must come before strchr, which also finds the terminating zero. Returning here
    // for a format that ends inside a conversion also keeps the loop from stepping past the end of
    // the text.
    if (!*p || !std::strchr("eEfFgGaA", *p)) return false;
    ++conversions;
  }
  return conversions <= 1;
}

}  // namespace

// ---- Metric choice -------------------------------------------------------

bool InMetric() {
  RegEntry entry(platform::HKEY_CURRENT_USER, InterfaceKey().c_str());
  unsigned char value = 0;
  // A stored choice wins over the locale; any non-zero byte means metric.
  if (entry.GetValue("Metric", &value, 1) == 1) return value != 0;
  std::optional<std::string> measure = LocaleItem(platform::LOCALE_IMEASURE);
  // An unreadable locale item gives non-metric without storing it, so the next call asks the
  // locale again.
  if (!measure) return false;
  // Measurement system "1" is the U.S. one; other values count as metric. Storing the answer fixes
  // it for this user, so a later change of locale no longer alters it.
  bool metric = *measure != "1";
  StoreMetric(metric);
  return metric;
}

// Hands back the requested choice, whether or not it could be stored.
bool SetMetric(bool metric) {
  StoreMetric(metric);
  return metric;
}

// ---- Distances and speeds ------------------------------------------------

float StandardizeDistance(float inches, bool metric) { return Scale(std::fabs(inches), metric); }

// Writes the number alone; GetUnits or GetLongUnits with the same inches and metric flag gives the
// matching unit. The returned pointer belongs to out and is good until out changes.
const char* ConvertDistance(std::string& out, float inches, bool metric, bool keepSign) {
  float v = Scale(std::fabs(inches), metric);
  if (keepSign && inches < 0) v = -v;
  out = FormatText("%d", RoundHalfUp(v));
  return out.c_str();
}

// The sign is dropped. 10 mph in metric is 16.09 and prints as "16".
const char* ConvertSpeed(std::string& out, float mph, bool metric) {
  float v = std::fabs(mph);
  if (metric) v *= 1.609344f;
  out = FormatText("%d", RoundHalfUp(v));
  return out.c_str();
}

// The unit depends on the distance as well as on the system, so the caller passes the same
// unscaled inches it converts; the sign plays no part.
const char* GetUnits(std::string& out, float inches, bool metric) {
  out = LoadText(ShortUnitId(std::fabs(inches), metric));
  return out.c_str();
}

const char* GetLongUnits(std::string& out, float inches, bool metric) {
  out = LoadText(LongUnitId(std::fabs(inches), metric));
  return out.c_str();
}

int PrintDistance(std::string& out, float inches, bool keepSign) { return PrintWithUnits(out, inches, keepSign, false); }

int PrintLongDistance(std::string& out, float inches, bool keepSign) {
  return PrintWithUnits(out, inches, keepSign, true);
}

int PrintShortDistance(std::string& out, float inches, bool keepSign) {
  bool metric = InMetric();
  float d = std::fabs(inches);
  // The magnitude is rounded first and the sign put back afterwards, so -60 in with keepSign gives
  // -5 and the text for feet.
  int n = RoundHalfUp(Scale(d, metric));
  if (keepSign && inches < 0) n = -n;
  return Assign(out, FormatText("%d %s", n, LoadText(ShortUnitId(d, metric)).c_str()));
}

int PrintSpeed(std::string& out, float mph) {
  // Read once and used for both the number and the unit, so that the two agree.
  bool metric = InMetric();
  std::string number;
  ConvertSpeed(number, mph, metric);
  return Assign(out, FormatText("%s %s", number.c_str(), LoadText(metric ? 23000 : 23001).c_str()));
}

// ---- Numbers, money and dates -----------------------------------------------

int PrintFloat(std::string& out, const char* format, float value) {
  // A null or unsuitable format empties out and returns 0.
  if (!format || !IsFloatFormat(format)) return Assign(out, "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string text = FormatText(format, double(value));
#pragma GCC diagnostic pop
  LocalizeDecimalPoint(text);
  return Assign(out, std::move(text));
}

int PrintMoney(std::string& out, float value) {
  std::string sign;
  if (value < 0) {
    // The minus is taken off the value only when the locale's sign can be read, so that it can
    // stand before the currency symbol. With "-" and "$", -5 prints as "-$5"; without a readable
    // sign the value stays negative and prints as "$-5".
    if (std::optional<std::string> negative = LocaleItem(platform::LOCALE_SNEGATIVESIGN)) {
      sign = *negative;
      value = -value;
    }
  }
  std::string number;
  // Whole amounts print without decimals (12 gives "12", 12.5 gives "12.50"). The bound is 2 to
  // the 31st and keeps the cast to int in range; infinities and NaN take the two-decimal branch.
  bool whole = std::isfinite(value) && std::fabs(value) < 2147483648.0f && std::trunc(value) == value;
  if (whole) {
    number = FormatText("%d", int(value));
  } else {
    number = FormatText("%.2f", double(value));
    LocalizeDecimalPoint(number);
  }
  std::string symbol = LocaleItem(platform::LOCALE_SCURRENCY).value_or("");
  return Assign(out, sign + symbol + number);
}

int PrintAmericanMoney(std::string& out, unsigned value) {
  std::string separator = LocaleItem(platform::LOCALE_STHOUSAND).value_or(",");
  // The unsigned value is read as signed, so a negative amount passed through the parameter prints
  // with its minus.
  std::string number = FormatText("%d", static_cast<int>(value));
  // Group the digits only: a leading minus sign is not a digit to separate.
  size_t first = number[0] == '-' ? 1 : 0;
  // Working from the right leaves the positions still to be visited unmoved, however long the
  // separator is. 1234567 is cut at 4 and then at 1, giving "1,234,567"; -123456 is cut once,
  // since the next stop would leave a separator right after the minus.
  for (size_t pos = number.size(); pos > first + 3;) {
    pos -= 3;
    number.insert(pos, separator);
  }
  std::string placement = LocaleItem(platform::LOCALE_ICURRENCY).value_or("0");
  // The locale decides only where the sign goes and whether a space parts it from the number; the
  // sign itself is a dollar in every case.
  switch (placement[0]) {
    case '1': return Assign(out, number + "$");
    case '2': return Assign(out, "$ " + number);
    case '3': return Assign(out, number + " $");
    default: return Assign(out, "$" + number);
  }
}

int ConvertMoneyToInt(std::string text) {
  std::string separator = LocaleItem(platform::LOCALE_STHOUSAND).value_or(",");
  std::string digits;
  for (char c : text) {
    // Grouping marks are dropped wherever they stand, and a dot counts as one: "$1,234" and
    // "1.234" both give 1234. A minus is kept, so "-$5" gives -5.
    if (separator.find(c) != std::string::npos) continue;
    if (c == '$' || c == ',' || c == '.' || c == ' ') continue;
    digits += c;
  }
  // Parsing stops at the first character that is not a digit, and text without a leading number
  // gives 0. Values beyond int are held at its limits.
  long long v = std::strtoll(digits.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(v);
}

int PrintDate(std::string& out, int day, int month, int year) {
  std::optional<std::string> picture = LocaleItem(platform::LOCALE_SSHORTDATE, 16);
  // Only the first character of the short-date picture matters: "dd/MM/yyyy" puts the day first,
  // while any other start, or an unreadable picture, puts the month first.
  bool dayFirst = picture && (*picture)[0] == 'd';
  std::string separator = LocaleItem(platform::LOCALE_SDATE, 16).value_or("");
  auto two = [](int v) {
    // Keeps the last two digits, with a leading zero: 1999 gives "99" and 5 gives "05". The
    // magnitude keeps the remainders from going negative.
    long long m = Magnitude(v);
    return std::string{char('0' + (m / 10) % 10), char('0' + m % 10)};
  };
  std::string text = dayFirst ? two(day) + separator + two(month) : two(month) + separator + two(day);
  // A year of 0 means none, and its separator is left out with it.
  if (year != 0) text += separator + two(year);
  return Assign(out, std::move(text));
}

int PrintNumber(std::string& out, int value) {
  long long n = Magnitude(value);
  unsigned suffix;
  // The teens are tested before the last digit, because 11, 12 and 13 do not take the endings of
  // 1, 2 and 3: 112 gets 24043, while 21 gets 24040. The sign of the value is dropped.
  if (n % 100 >= 11 && n % 100 <= 19) {
    suffix = 24043;
  } else {
    switch (n % 10) {
      case 1: suffix = 24040; break;
      case 2: suffix = 24041; break;
      case 3: suffix = 24042; break;
      default: suffix = 24043; break;
    }
  }
  return Assign(out, FormatText("%lld%s", n, LoadText(suffix).c_str()));
}

int PrintPositiveNumber(std::string& out, int value) { return Assign(out, value <= 0 ? "-" : FormatText("%d", value)); }

int PrintHandicap(std::string& out, int value, bool dashForInvalid) {
  // Values from 0 to 128 are valid; outside them the caller chooses between a dash and text 24090.
  if (value >= 0 && value <= 128) return Assign(out, FormatText("%d", value));
  return Assign(out, dashForInvalid ? "-" : LoadText(24090));
}

// ---- Scores --------------------------------------------------------------------

int PrintStrokeScore(std::string& out, int score) {
  if (score == 0) return Assign(out, LoadText(24075));
  if (score > 0) return Assign(out, FormatText("+%d", score));
  // The locale's sign is joined to the magnitude, which is widened so that the lowest int can be
  // negated. When the sign cannot be read, out keeps its text and its present length is returned.
  std::optional<std::string> negative = LocaleItem(platform::LOCALE_SNEGATIVESIGN);
  if (!negative) return int(out.size());
  return Assign(out, FormatText("%s%lld", negative->c_str(), Magnitude(score)));
}

// Differs from PrintStrokeScore only at zero, which prints as a digit instead of text 24075.
int PrintStablefordScore(std::string& out, int score) {
  if (score == 0) return Assign(out, "0");
  if (score > 0) return Assign(out, FormatText("+%d", score));
  return PrintStrokeScore(out, score);
}

int PrintMatchScore(std::string& out, int score) {
  if (score == 0) return Assign(out, LoadText(24252));
  // The words carry the direction, so neither side shows a sign: 3 and -3 both start with "3",
  // followed by 24250 or 24251.
  if (score > 0) return Assign(out, FormatText("%d %s", score, LoadText(24250).c_str()));
  return Assign(out, FormatText("%lld %s", Magnitude(score), LoadText(24251).c_str()));
}

int PrintMatchFinalScore(std::string& out, const char* name, int a, int b) {
  const char* who = name ? name : "";
  std::string wins = LoadText(24253);
  // A zero b selects the shorter sentence, which names a alone and ends with the same text 24250
  // as a positive running score.
  if (b != 0) return Assign(out, FormatText("%s %s %d %s %d.", who, wins.c_str(), a, LoadText(24256).c_str(), b));
  return Assign(out, FormatText("%s %s %d %s.", who, wins.c_str(), a, LoadText(24250).c_str()));
}

int PrintSkinsScore(std::string& out, int skins) {
  // Only exactly 1 takes the singular text; 0 goes with the plural.
  return Assign(out, FormatText("%d %s", skins, LoadText(skins == 1 ? 24261 : 24262).c_str()));
}

int PrintPracticeScore(std::string& out, int) { return Assign(out, " "); }

int PrintHoleNumber(std::string& out, int hole, int first, int finished) {
  // Tested first, so a hole equal to finished gets text 23225 even when it is also below first.
  if (hole == finished) return Assign(out, LoadText(23225));
  if (hole < first) return Assign(out, LoadText(23226));
  return Assign(out, FormatText("%d", hole));
}

int PrintSideBet(std::string& out, const char* name, unsigned labelId, int amount) {
  std::string sign;
  // A zero amount has no sign. The sign is printed as text before the magnitude, so the number
  // itself never brings a second minus.
  if (amount < 0) sign = LocaleItem(platform::LOCALE_SNEGATIVESIGN).value_or("");
  if (amount > 0) sign = "+";
  return Assign(out, FormatText("%s %s%lld %s", LoadText(labelId).c_str(), sign.c_str(), Magnitude(amount),
                            name ? name : ""));
}

// Unlike PrintSideBet, this puts no plus before a positive amount.
int PrintSideBetAmount(std::string& out, int amount) {
  if (amount < 0) {
    std::string sign = LocaleItem(platform::LOCALE_SNEGATIVESIGN).value_or("");
    return Assign(out, FormatText("%s%lld", sign.c_str(), Magnitude(amount)));
  }
  return Assign(out, FormatText("%d", amount));
}
