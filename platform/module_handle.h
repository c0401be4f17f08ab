// Instance handles of loaded modules: the loader's handle of a shared library
// or of the program, found from an address inside it.
#pragma once

namespace platform {

// The handle of the loaded module that holds `address` (one of its functions
// or objects); the program's handle when that module is the program itself;
// nullptr when no module holds the address.
void* ModuleHandleFromAddress(const void* address);

// The running program's own handle.
void* ProgramModuleHandle();

}  // namespace platform
