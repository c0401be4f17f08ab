// Module start-up and the application's instance handle.
#include "image/image.h"

#include "platform/module_handle.h"

namespace {

// The path table and the cursors join the resource chain through their own
// registrars (image.strings, image_cursors.cpp); loading stores the module's
// handle, nothing else.
[[maybe_unused]] void* const g_instance =
    platform::ModuleHandleFromAddress(reinterpret_cast<const void*>(&GetBmpInstance));

}  // namespace

void* GetBmpInstance() { return platform::ProgramModuleHandle(); }
