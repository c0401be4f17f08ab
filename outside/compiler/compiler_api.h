// Export macro of the course compiler library.
#pragma once

#define COMPILER_API __attribute__((visibility("default")))
