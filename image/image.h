// Image: the image resource library. Its table of image and video paths
// (relative to the game's Data/Images folder) and its mouse cursors join the
// process's resource chain when it is loaded.
#pragma once

// GetImagePath(buffer, id[, size]): install folder + "/Data/Images/" + the
// path of image id from the resource chain. The rule has one implementation,
// in Utils, which this library links: hosts that load Image reach it through
// Image as well.
#include "outside/utils/registry.h"

#define IMAGE_API __attribute__((visibility("default")))

// The calling application's instance handle.
IMAGE_API void* GetBmpInstance();
