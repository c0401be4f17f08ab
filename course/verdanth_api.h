// Export macro of the course data library.
#pragma once

#define VERDANTH_API __attribute__((visibility("default")))
