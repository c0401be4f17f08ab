// Export macro of the Utils shared library.
#pragma once

#define UTILS_API __attribute__((visibility("default")))
