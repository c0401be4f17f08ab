/*
 * Answers locale queries from an installed source or, without one, from glibc's data.
 * GetLocaleInfo picks the source under the lock, asks it for one item and copies the text out. The
 * glibc source fetches each item with nl_langinfo_l, reshapes dates and numeric codes, and
 * converts text to Windows-1252. For categories in the C locale it borrows the values of the fixed
 * United States set.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <mutex>

#include "platform/cp1252.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<LocaleSource> g_source;

// A missing or empty name counts as C, and the "C." prefix takes in names such as "C.UTF-8".
bool IsCLocaleName(const char* name) {
  if (!name || !*name) return true;
  return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
}

// Turns a glibc date format ("%m/%d/%y") into the short date picture of the
// original platform ("MM/dd/yy").
std::string ShortDatePicture(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // Literal characters pass through, as does a lone '%' at the end of the format.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // Flags and the E and O modifiers are skipped, so "%-d.%-m.%Y" gives "dd.MM.yyyy", the same as
    // without the flags.
    char c = format[++i];
    while ((c == '-' || c == '_' || c == '0' || c == 'E' || c == 'O') && i + 1 < format.size()) c = format[++i];
    switch (c) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'b': case 'h': out += "MMM"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case 'D': out += "MM/dd/yy"; break;
      case '%': out += '%'; break;
      // Other conversions add nothing to the picture, while the literal text around them stays.
      default: break;
    }
  }
  return out;
}

// The first character between the date fields of a short date picture.
std::string DateSeparator(const std::string& picture) {
  // "dd.MM.yyyy" gives "." and "M/d/yyyy" gives "/"; spaces are passed over, and a picture of
  // fields alone gives an empty string.
  for (char c : picture)
    if (c != 'd' && c != 'M' && c != 'y' && c != ' ') return std::string(1, c);
  return "";
}

// Takes ownership of the locale_t it is given and frees it on destruction.
class GlibcLocaleSource : public LocaleSource {
 public:
  explicit GlibcLocaleSource(locale_t locale) : locale_(locale) {}
  ~GlibcLocaleSource() override { freelocale(locale_); }

  std::optional<std::string> Item(uint32_t type) const override {
    const std::shared_ptr<FakeLocale> us = FakeLocale::UnitedStates();
    switch (type) {
      case LOCALE_SDECIMAL:
        if (IsC(LC_NUMERIC)) return us->Item(type);
        return Text(RADIXCHAR);
      case LOCALE_STHOUSAND:
        if (IsC(LC_NUMERIC)) return us->Item(type);
        return Text(THOUSEP);
      case LOCALE_SNEGATIVESIGN: {
        // The monetary category decides here because glibc keeps the negative sign there. A locale
        // that leaves the sign empty still answers "-".
        if (IsC(LC_MONETARY)) return us->Item(type);
        auto sign = Text(NEGATIVE_SIGN);
        if (!sign || sign->empty()) return std::string("-");
        return sign;
      }
      case LOCALE_SCURRENCY:
        if (IsC(LC_MONETARY)) return us->Item(type);
        return Text(CURRENCY_SYMBOL);
      case LOCALE_ICURRENCY: {
        if (IsC(LC_MONETARY)) return us->Item(type);
        // These two items are single bytes holding small numbers, not text. A symbol after the
        // amount adds 1 and a space between them adds 2, so "1 $" gives '3' and "$1" gives '0'.
        const char* precedes = nl_langinfo_l(P_CS_PRECEDES, locale_);
        const char* space = nl_langinfo_l(P_SEP_BY_SPACE, locale_);
        bool before = precedes && precedes[0] == 1;
        bool separated = space && (space[0] == 1 || space[0] == 2);
        return std::string(1, char('0' + (before ? 0 : 1) + (separated ? 2 : 0)));
      }
      case LOCALE_SSHORTDATE:
        if (IsC(LC_TIME)) return us->Item(type);
        return Narrow(ShortDatePicture(nl_langinfo_l(D_FMT, locale_)));
      case LOCALE_SDATE: {
        if (IsC(LC_TIME)) return us->Item(type);
        // Derived from the short date picture, so the two items agree on the separator.
        auto picture = Narrow(ShortDatePicture(nl_langinfo_l(D_FMT, locale_)));
        if (!picture) return std::nullopt;
        return DateSeparator(*picture);
      }
      case LOCALE_IMEASURE: {
        if (IsC(LC_MEASUREMENT)) return us->Item(type);
        // The first byte is a number, not a digit character: 1 stands for metric and 2 for United
        // States units, which the item encodes as "0" and "1".
        const char* m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale_);
        if (!m) return std::nullopt;
        if (m[0] == 1) return std::string("0");
        if (m[0] == 2) return std::string("1");
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

 private:
  // Asks for the name of a single category, since the environment can mix locales, such as LC_TIME
  // in German with LC_NUMERIC in C.
  bool IsC(int category) const { return IsCLocaleName(nl_langinfo_l(_NL_LOCALE_NAME(category), locale_)); }

  // A text item in the system's narrow code page; nothing when it has no
  // equivalent there.
  std::optional<std::string> Text(nl_item item) const {
    const char* value = nl_langinfo_l(item, locale_);
    if (!value) return std::nullopt;
    return Narrow(value);
  }

  // Text of the locale's code set in the system's narrow code page.
  std::optional<std::string> Narrow(std::string text) const {
    const char* codeset = nl_langinfo_l(CODESET, locale_);
    // Text in a code set other than UTF-8 is returned unchanged.
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0) return text;
    // The replacement below is tried only when the text does not convert as it stands.
    if (auto converted = Utf8ToCp1252(text)) return converted;
    // Narrow no-break spaces (thousands separators) become no-break spaces.
    std::string widened;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "\xE2\x80\xAF") == 0) {
        widened += "\xC2\xA0";
        // With the loop's own step this passes all three bytes of the narrow space.
        i += 2;
      } else {
        widened += text[i];
      }
    }
    // Still nothing if another character has no Windows-1252 equivalent.
    return Utf8ToCp1252(widened);
  }

  locale_t locale_;
};

}  // namespace

std::shared_ptr<LocaleSource> GlibcLocale(const std::string& name) {
  // An empty name makes newlocale read the environment. If that names a locale glibc lacks, the C
  // locale steps in, and so the United States values; a failed explicit name returns null instead.
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
  if (!locale && name.empty()) locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (!locale) return nullptr;
  return std::make_shared<GlibcLocaleSource>(locale);
}

std::optional<std::string> FakeLocale::Item(uint32_t type) const {
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

// Replaces an earlier value and returns the object itself, so that calls can be chained.
FakeLocale& FakeLocale::Set(uint32_t type, std::string value) {
  items_[type] = std::move(value);
  return *this;
}

FakeLocale& FakeLocale::Remove(uint32_t type) {
  items_.erase(type);
  return *this;
}

std::shared_ptr<FakeLocale> FakeLocale::UnitedStates() {
  auto l = std::make_shared<FakeLocale>();
  l->Set(LOCALE_SDECIMAL, ".").Set(LOCALE_STHOUSAND, ",").Set(LOCALE_SNEGATIVESIGN, "-");
  l->Set(LOCALE_SCURRENCY, "$").Set(LOCALE_ICURRENCY, "0");
  l->Set(LOCALE_SSHORTDATE, "M/d/yyyy").Set(LOCALE_SDATE, "/").Set(LOCALE_IMEASURE, "1");
  return l;
}

std::shared_ptr<FakeLocale> FakeLocale::Germany() {
  auto l = std::make_shared<FakeLocale>();
  l->Set(LOCALE_SDECIMAL, ",").Set(LOCALE_STHOUSAND, ".").Set(LOCALE_SNEGATIVESIGN, "-");
  // 0x80 is the euro sign in Windows-1252.
  l->Set(LOCALE_SCURRENCY, "\x80").Set(LOCALE_ICURRENCY, "3");
  l->Set(LOCALE_SSHORTDATE, "dd.MM.yyyy").Set(LOCALE_SDATE, ".").Set(LOCALE_IMEASURE, "0");
  return l;
}

std::shared_ptr<LocaleSource> SetLocaleSource(std::shared_ptr<LocaleSource> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // After the swap the parameter holds the previous source, which goes back to the caller.
  std::swap(g_source, source);
  return source;
}

int GetLocaleInfo(uint32_t, uint32_t type, char* data, int size) {
  std::shared_ptr<LocaleSource> source;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copied pointer keeps the source alive if another thread replaces it during the query,
    // and Item runs without the lock.
    source = g_source;
  }
  // The user's locale is read afresh on every call, as the environment says now.
  if (!source) source = GlibcLocale();
  if (!source) return 0;
  std::optional<std::string> item = source->Item(type);
  if (!item) return 0;
  // Counts the NUL: "M/d/yyyy" needs 9 bytes, and an empty item needs 1.
  int needed = int(item->size()) + 1;
  // Tested before data, so a caller asking for the size may pass a null buffer.
  if (size == 0) return needed;
  if (!data || size < needed) return 0;
  std::memcpy(data, item->c_str(), size_t(needed));
  return needed;
}

}  // namespace platform
