/*
 * Finds the translation function on first use and passes each text through it, or returns the text
 * unchanged when the function cannot be had.
 */
#include "legacyconverter/data/course_text.h"

#include <mutex>

#include "platform/dynlib.h"

namespace Sablemoor {

namespace {

using TranslateFunction = const char* (*)(const char*);

TranslateFunction Translator() {
  static platform::DynamicLibrary library;
  static TranslateFunction function = nullptr;
  static std::once_flag once;
  // Tried only once: after a failed load the pointer stays null for the rest of the run.
  std::call_once(once, [] {
    if (library.Open("Language")) function = library.Function<TranslateFunction>("TranslateCourseString");
  });
  return function;
}

}  // namespace

std::string TranslateCourseText(const char* text) {
  if (!text) return {};
  if (TranslateFunction translate = Translator()) {
    const char* result = translate(text);
    return result ? result : "";
  }
  return text;
}

}  // namespace Sablemoor
