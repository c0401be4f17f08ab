// Course texts through Language's translation. Language is bound by name
// when it is first needed (the host has it loaded, or it is found beside
// the program); without it a text stands as it is.
#pragma once

// Language's translation of a course text: "" for a null or empty text, the
// text itself when Language cannot be loaded. The answer lives in a buffer
// that the next call overwrites.
const char* TranslateCourseText(const char* text);
