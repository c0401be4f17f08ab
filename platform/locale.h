// The user's locale settings, read by item as the original platform's locale
// query did. The real source is glibc's locale data for the user's
// environment (LANG, LC_*); tests install a fake with the items they need.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

constexpr uint32_t LOCALE_USER_DEFAULT = 0x0400;

// Items.
constexpr uint32_t LOCALE_IMEASURE = 0x0D;       // "0" metric, "1" United States units
constexpr uint32_t LOCALE_SDECIMAL = 0x0E;       // decimal separator
constexpr uint32_t LOCALE_STHOUSAND = 0x0F;      // thousands separator
constexpr uint32_t LOCALE_SCURRENCY = 0x14;      // currency symbol
constexpr uint32_t LOCALE_ICURRENCY = 0x1B;      // "0" $1, "1" 1$, "2" $ 1, "3" 1 $
constexpr uint32_t LOCALE_SDATE = 0x1D;          // date separator
constexpr uint32_t LOCALE_SSHORTDATE = 0x1F;     // short date picture, e.g. "MM/dd/yy"
constexpr uint32_t LOCALE_SNEGATIVESIGN = 0x51;  // negative sign

// A source of locale items (narrow system text, Windows-1252). Nothing for
// an item it cannot give.
class LocaleSource {
 public:
  virtual ~LocaleSource() = default;
  virtual std::optional<std::string> Item(uint32_t type) const = 0;
};

// glibc's data for a named locale; an empty name means the user's
// environment. Categories that resolve to the C or POSIX locale answer with
// United States English values, as a fresh system of that language would.
// Nothing when glibc does not have the locale.
std::shared_ptr<LocaleSource> GlibcLocale(const std::string& name = "");

// A locale whose items are set one by one; an item not set cannot be read.
class FakeLocale : public LocaleSource {
 public:
  FakeLocale() = default;
  std::optional<std::string> Item(uint32_t type) const override;
  FakeLocale& Set(uint32_t type, std::string value);
  FakeLocale& Remove(uint32_t type);

  // Complete item sets: United States English and German (Germany).
  static std::shared_ptr<FakeLocale> UnitedStates();
  static std::shared_ptr<FakeLocale> Germany();

 private:
  std::map<uint32_t, std::string> items_;
};

// Installs the source that GetLocaleInfo reads; null restores the user's
// glibc locale. Returns the source installed before (null for the default).
std::shared_ptr<LocaleSource> SetLocaleSource(std::shared_ptr<LocaleSource> source);

// Copies item `type` of the user's default locale into data (size bytes,
// with its NUL). Returns the number of bytes written including the NUL; with
// size 0 the number needed. 0 when the item cannot be read or does not fit.
// `locale` is accepted for the caller's shape; every value reads the user's.
int GetLocaleInfo(uint32_t locale, uint32_t type, char* data, int size);

// Installs a source for the lifetime of the object (for tests).
class ScopedLocaleSource {
 public:
  explicit ScopedLocaleSource(std::shared_ptr<LocaleSource> source) : previous_(SetLocaleSource(std::move(source))) {}
  ~ScopedLocaleSource() { SetLocaleSource(std::move(previous_)); }
  ScopedLocaleSource(const ScopedLocaleSource&) = delete;
  ScopedLocaleSource& operator=(const ScopedLocaleSource&) = delete;

 private:
  std::shared_ptr<LocaleSource> previous_;
};

}  // namespace platform
