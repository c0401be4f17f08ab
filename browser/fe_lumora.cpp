/*
 * Runs the engine object that the game drives: Initialize prepares GTK, CreateBrowser puts a
 * single browser in place, and Shutdown undoes both. The current browser and the hook flag are
 * globals of the module, because the GDK event hook is a plain function that needs to find the
 * browser. The object supports COM aggregation: its public IUnknown methods go to an outer object,
 * while the inner unknown holds the real count. Initialize and Shutdown should be paired, since
 * the font setting saved by the first is put back by the second.
 */
#include "browser/fe_lumora.h"

#include <gtk/gtk.h>

#include <atomic>

#include "browser/fe_browser_instance.h"
#include "platform/bstr.h"

namespace lumora {
namespace {

using platform::S_OK;

// Counts each live FELumora and FEBrowserInstance through their constructors and destructors.
std::atomic<long> g_lockCount{0};
// Owns the reference the browser was created with; ForgetCurrentBrowser gives it up.
FEBrowserInstance* g_currentBrowser = nullptr;
// True only while the hook is in place, so Shutdown does not restore a font setting that was never
// saved.
bool g_hookInstalled = false;

// The event type is tested first because the cast is valid only for key events. Shift+Tab usually
// arrives as ISO_Left_Tab, hence the second key.
bool IsTab(GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  const guint key = reinterpret_cast<GdkEventKey*>(event)->keyval;
  return key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab;
}

// Every event the thread takes from the display passes here while the engine
// is initialised: a Tab key goes to the page of the current browser (so that
// it moves the focus inside the page) and nowhere else.
void TabForwardHook(GdkEvent* event, gpointer) {
  if (IsTab(event)) {
    if (g_currentBrowser) g_currentBrowser->ForwardKey(event);
    return;
  }
  gtk_main_do_event(event);
}

// Font smoothing is the process's own setting: nothing is written or sent to
// other programs.
int32_t FontSmoothing() {
  // In GTK -1 means the default for this setting, so it is also a sound value to restore when none
  // could be read.
  gint value = -1;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-antialias", &value, nullptr);
  return value;
}

void SetFontSmoothing(int32_t value) {
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-xft-antialias", value, nullptr);
}

// The global is cleared before the teardown, so a Tab event or a nested call meanwhile finds no
// browser. DestroyBrowser comes before Release because a page may still hold references, and the
// view has to go regardless.
void ForgetCurrentBrowser() {
  if (!g_currentBrowser) return;
  FEBrowserInstance* browser = g_currentBrowser;
  g_currentBrowser = nullptr;
  browser->DestroyBrowser();
  browser->Release();
}

}  // namespace

void ModuleLock() { ++g_lockCount; }
void ModuleUnlock() { --g_lockCount; }
long ModuleLockCount() { return g_lockCount; }
FEBrowserInstance* CurrentBrowser() { return g_currentBrowser; }

// Without an aggregator the object is its own outer. The count starts at 0, unlike the browser's,
// so the creator must take the first reference.
FELumora::FELumora(platform::IUnknown* outer) : outer_(outer ? outer : &inner_) { ModuleLock(); }

FELumora::~FELumora() { ModuleUnlock(); }

HRESULT FELumora::InnerUnknown::QueryInterface(platform::REFIID riid, void** object) {
  if (!object) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown) {
    *object = this;
  } else if (riid == platform::IID_IDispatch || riid == IID_IFELumora) {
    *object = static_cast<IFELumora*>(owner_);
  } else {
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  // The reference is added through the pointer handed out: the inner unknown counts on this
  // object, whereas IFELumora forwards to the outer one, as aggregation demands.
  static_cast<platform::IUnknown*>(*object)->AddRef();
  return S_OK;
}

platform::ULONG FELumora::InnerUnknown::AddRef() { return ++owner_->references_; }

// Deleting the owner also destroys this inner object, its member, so only the local is used
// afterwards.
platform::ULONG FELumora::InnerUnknown::Release() {
  const platform::ULONG left = --owner_->references_;
  if (left == 0) delete owner_;
  return left;
}

HRESULT FELumora::QueryInterface(platform::REFIID riid, void** object) { return outer_->QueryInterface(riid, object); }
platform::ULONG FELumora::AddRef() { return outer_->AddRef(); }
platform::ULONG FELumora::Release() { return outer_->Release(); }

HRESULT FELumora::GetTypeInfoCount(platform::UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT FELumora::GetTypeInfo(platform::UINT, platform::LCID, platform::ITypeInfo**) { return platform::E_NOTIMPL; }

HRESULT FELumora::GetIDsOfNames(platform::REFIID, platform::LPOLESTR* names, platform::UINT count, platform::LCID,
                                platform::DISPID* ids) {
  return platform::DispatchIdsOfNames(kFELumoraMembers, names, count, ids);
}

HRESULT FELumora::Invoke(platform::DISPID id, platform::REFIID, platform::LCID, platform::WORD flags,
                         platform::DISPPARAMS* params, VARIANT*, platform::EXCEPINFO*, platform::UINT*) {
  if (!params) return platform::E_INVALIDARG;
  // Every member is a method, so property reads and writes are refused. The result variant is not
  // written.
  if (!(flags & platform::DISPATCH_METHOD)) return platform::DISP_E_MEMBERNOTFOUND;
  auto text = [params](platform::UINT index) {
    const VARIANT* v = platform::DispatchArgument(params, index);
    return platform::BstrFromUtf16(v ? platform::VariantToText(*v) : std::u16string());
  };
  // Missing numbers become 0, just as missing texts become empty strings, which the caller of
  // `text` must free.
  auto number = [params](platform::UINT index) {
    const VARIANT* v = platform::DispatchArgument(params, index);
    return v ? platform::VariantToInt(*v) : 0;
  };
  switch (id - kFirstDispatchId) {
    case 0: {
      const VARIANT* host = platform::DispatchArgument(params, 0);
      return Initialize(host && host->vt == platform::VT_DISPATCH ? host->pdispVal : nullptr);
    }
    case 1: return Shutdown();
    // Arguments are name, URL, parent window, x, y, width and height, in that order.
    case 2: {
      BSTR name = text(0);
      BSTR url = text(1);
      const HRESULT hr = CreateBrowser(name, url, number(2), number(3), number(4), number(5), number(6));
      platform::SysFreeString(name);
      platform::SysFreeString(url);
      return hr;
    }
    case 3: {
      BSTR name = text(0);
      const HRESULT hr = DestroyBrowser(name);
      platform::SysFreeString(name);
      return hr;
    }
    default: return platform::DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT FELumora::Initialize(IDispatch* hostdispatch) {
  hostDispatch_ = hostdispatch;
  // Without a display this check fails; hook and font setting are then left alone, yet the call
  // still returns S_OK.
  if (gtk_init_check(nullptr, nullptr)) {
    // Must be read before the set below, or the user's own value would be lost.
    savedFontSmoothing_ = FontSmoothing();
    SetFontSmoothing(1);
    gdk_event_handler_set(TabForwardHook, nullptr, nullptr);
    g_hookInstalled = true;
  }
  return S_OK;
}

HRESULT FELumora::Shutdown() {
  if (g_hookInstalled) {
    // gtk_main_do_event is GTK's normal handler, so events flow as they did before Initialize.
    gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(gtk_main_do_event), nullptr, nullptr);
    g_hookInstalled = false;
    SetFontSmoothing(savedFontSmoothing_);
  }
  ForgetCurrentBrowser();
  return S_OK;
}

HRESULT FELumora::CreateBrowser(BSTR browsername, BSTR url, long parentwindow, int x, int y, int w, int h) {
  auto* browser = new (std::nothrow) FEBrowserInstance();
  if (!browser) return S_OK;
  // This build keeps one browser: the one a new CreateBrowser replaces is destroyed.
  ForgetCurrentBrowser();
  // The former browser is already gone here, so a failure leaves no current browser. Release then
  // drops the creation reference and deletes the new object, and the caller still gets S_OK.
  if (!browser->CreateHostedBrowser(browsername, url, parentwindow, x, y, w, h, hostDispatch_.get())) {
    browser->Release();
    return S_OK;
  }
  // Takes over the creation reference, so no AddRef is needed.
  g_currentBrowser = browser;
  return S_OK;
}

// The name is not compared: whichever browser is current goes.
HRESULT FELumora::DestroyBrowser(BSTR) {
  ForgetCurrentBrowser();
  return S_OK;
}

}  // namespace lumora
