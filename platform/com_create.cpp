/*
 * Turns a class id into a live object: the id becomes a registry key, the key's default value a
 * path, the path a loaded library, and the library's exported function a class factory.
 * CoCreateInstance goes through CoGetClassObject, and ReadDefaultValue serves both that lookup and
 * the ProgID one. Loaded libraries sit in one process-wide map under one lock, so a second request
 * for the same path reuses the first load.
 */
#include "platform/com_create.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dynlib.h"
#include "platform/registry.h"

namespace platform {
namespace {

struct LoadedServers {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<DynamicLibrary>> byPath;
};

// A static inside the function is built on first use, so calls made while other globals are still
// being initialised find a ready map.
LoadedServers& Servers() {
  static LoadedServers servers;
  return servers;
}

bool ReadDefaultValue(const std::string& keyPath, std::string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  bool ok = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
  // The first query gave only the size. The extra zero byte keeps the text terminated even when
  // the stored value has no NUL.
  std::vector<uint8_t> data(size + 1, 0);
  ok = ok && RegQueryValueEx(key, nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (ok) *out = reinterpret_cast<const char*>(data.data());
  return ok;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path;
  if (!ReadDefaultValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", &path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunction getClassObject = nullptr;
  {
    LoadedServers& servers = Servers();
    std::lock_guard<std::mutex> hold(servers.lock);
    // Indexing inserts an empty slot for a new path, so a failed load must erase it again.
    auto& library = servers.byPath[path];
    if (!library) {
      auto opened = std::make_unique<DynamicLibrary>();
      // Only a path names a server: a bare name would go through the loader's search.
      if (path.find('/') == std::string::npos || !opened->Open(path)) {
        servers.byPath.erase(path);
        return CO_E_DLLNOTFOUND;
      }
      library = std::move(opened);
    }
    // The lock ends with this block: a server that creates further objects while answering would
    // otherwise block on the same mutex.
    getClassObject = library->Function<DllGetClassObjectFunction>("DllGetClassObject");
  }
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory was needed for this one call; the created object carries its own reference in
  // *object.
  factory->Release();
  return hr;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::string text;
  if (!ReadDefaultValue(std::string(progId) + "\\CLSID", &text) || !GuidFromString(text, clsid))
    return CO_E_CLASSSTRING;
  return S_OK;
}

void CoFreeUnusedLibraries() {
  LoadedServers& servers = Servers();
  std::lock_guard<std::mutex> hold(servers.lock);
  for (auto it = servers.byPath.begin(); it != servers.byPath.end();) {
    auto canUnload = it->second->Function<DllCanUnloadNowFunction>("DllCanUnloadNow");
    // A server that does not export DllCanUnloadNow stays loaded.
    if (canUnload && canUnload() == S_OK) {
      it = servers.byPath.erase(it);
    } else {
      ++it;
    }
  }
}

std::string ModulePathFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path path = info.dli_fname;
  // The program itself may be named by the command it was started with.
  if (path.is_relative() && !std::filesystem::exists(path, ec)) {
    // The kernel keeps this link to the running program's file, whatever name it was started by.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.string();
  }
  // canonical resolves symbolic links but fails for a file that does not exist; the plain absolute
  // path then has to do.
  auto canonical = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::absolute(path).string() : canonical.string();
}

}  // namespace platform
