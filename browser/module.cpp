// The in-process server's entry points and its class factory.
#include <filesystem>
#include <new>

#include "browser/Lumora.rgs.h"
#include "browser/fe_lumora.h"
#include "platform/com_create.h"
#include "platform/com_registration.h"

namespace lumora {
namespace {

using platform::HRESULT;
using platform::S_OK;

// Hands out the engine to COM callers and writes or removes the registry entries that let them
// find it. DllGetClassObject returns the one static factory, whose CreateInstance builds a new
// engine for each call. References to the factory and LockServer calls feed the module's lock
// count, which DllCanUnloadNow reads to decide whether the library may go.
class FELumoraFactory final : public platform::IClassFactory {
 public:
  HRESULT QueryInterface(platform::REFIID riid, void** object) override {
    if (!object) return platform::E_POINTER;
    if (riid == platform::IID_IUnknown || riid == platform::IID_IClassFactory) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override {
    ModuleLock();
    // The factory is a static object with no count of its own, so the returned numbers are fixed
    // and nothing is deleted at zero.
    return 2;
  }
  platform::ULONG Release() override {
    ModuleUnlock();
    return 1;
  }
  HRESULT CreateInstance(platform::IUnknown* outer, platform::REFIID riid, void** object) override {
    if (!object) return platform::E_POINTER;
    *object = nullptr;
    // An aggregator may ask for the inner IUnknown only.
    if (outer && riid != platform::IID_IUnknown) return platform::CLASS_E_NOAGGREGATION;
    auto* engine = new (std::nothrow) FELumora(outer);
    if (!engine) return platform::E_OUTOFMEMORY;
    platform::IUnknown* inner = engine->Inner();
    // A temporary reference brackets the query so that the engine stays alive during it; the
    // caller's own reference is the one QueryInterface adds on success.
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(riid, object);
    inner->Release();
    return hr;
  }
  HRESULT LockServer(platform::BOOL lock) override {
    if (lock) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return S_OK;
  }
};

FELumoraFactory g_factory;

platform::RegistrationSubstitutions ModuleSubstitutions() {
  // Looks the path up from the address of a function in this library, which gives the library's
  // file and not the program that loaded it.
  const std::string module = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&ModuleSubstitutions));
  return {{"MODULE", module}, {"MODULEDIR", std::filesystem::path(module).parent_path().string() + "/"}};
}

}  // namespace
}  // namespace lumora

#define LUMORA_EXPORT extern "C" __attribute__((visibility("default")))

LUMORA_EXPORT platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID riid, void** object) {
  if (!object) return platform::E_POINTER;
  *object = nullptr;
  if (clsid != lumora::CLSID_FELumora) return platform::CLASS_E_CLASSNOTAVAILABLE;
  return lumora::g_factory.QueryInterface(riid, object);
}

LUMORA_EXPORT platform::HRESULT DllCanUnloadNow() {
  return lumora::ModuleLockCount() == 0 ? platform::S_OK : platform::S_FALSE;
}

LUMORA_EXPORT platform::HRESULT DllRegisterServer() {
  const auto substitutions = lumora::ModuleSubstitutions();
  std::string error;
  // The type library script is applied only if the class script succeeded.
  if (!platform::ApplyRegistrationScript(lumora::kRegistrationScript, substitutions, &error) ||
      !platform::ApplyRegistrationScript(lumora::kTypeLibraryScript, substitutions, &error))
    return platform::SELFREG_E_CLASS;
  return platform::S_OK;
}

LUMORA_EXPORT platform::HRESULT DllUnregisterServer() {
  const auto substitutions = lumora::ModuleSubstitutions();
  std::string error;
  // Both removals run before their results are combined, so a failure in the first does not skip
  // the second.
  const bool classes = platform::RemoveRegistrationScript(lumora::kRegistrationScript, substitutions, &error);
  const bool library = platform::RemoveRegistrationScript(lumora::kTypeLibraryScript, substitutions, &error);
  return classes && library ? platform::S_OK : platform::SELFREG_E_CLASS;
}
