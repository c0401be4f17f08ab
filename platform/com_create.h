// Creation of objects by class id: the class's in-process server is found
// under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 in the registry store,
// loaded with dlopen (once per process; kept until CoFreeUnusedLibraries finds
// it idle) and asked for its class factory through DllGetClassObject.
#pragma once
#include <string>

#include "platform/com.h"

namespace platform {

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** object);

// The class id registered for a ProgID (HKEY_CLASSES_ROOT\<progId>\CLSID).
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The absolute path of the loaded module (shared library or program) that
// holds `address`; empty when none does. Servers substitute it for %MODULE%.
std::string ModulePathFromAddress(const void* address);

}  // namespace platform
