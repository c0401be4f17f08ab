/*
 * Passes course texts through a function looked up by name in another library, and hands the text
 * back unchanged when the lookup fails.
 */
#include "course/course_text.h"

#include "platform/dynlib.h"

namespace {

using TranslateFn = const char* (*)(const char*);

// Language's exported TranslateCourseString(const char*), found once.
TranslateFn Translator() {
  // The static keeps a failed lookup too, so loading is tried once. The library object is static
  // as well because the pointer leads into it.
  static const TranslateFn translate = [] {
    static platform::DynamicLibrary language;
    if (!language.Open("Language")) return TranslateFn(nullptr);
    return language.Function<TranslateFn>("_Z21TranslateCourseStringPKc");
  }();
  return translate;
}

}  // namespace

const char* TranslateCourseText(const char* text) {
  if (text == nullptr || *text == '\0') return "";
  const TranslateFn translate = Translator();
  return translate != nullptr ? translate(text) : text;
}
