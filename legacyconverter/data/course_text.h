// Course texts through Language's TranslateCourseString, which is loaded by
// name at run time (the converter does not link Language). Without Language
// a text stands for itself.
#pragma once

#include <string>

namespace Sablemoor {

// The translation of text, copied out of Language's shared buffer; "" for
// null. Called from one thread at a time.
std::string TranslateCourseText(const char* text);

}  // namespace Sablemoor
