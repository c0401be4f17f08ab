// Export macro of the 3D device and rendering library.
#pragma once

#define PRISMOR_API __attribute__((visibility("default")))
