// FELumora: the engine object the game creates by class id. It hosts the
// current browser, turns font smoothing on while it is initialised, and
// hands the Tab key to the page.
#pragma once
#include "browser/lumora_interfaces.h"

namespace lumora {

class FEBrowserInstance;

class FELumora final : public IFELumora {
 public:
  // `outer` is the controlling object when the engine is aggregated (null
  // when not).
  explicit FELumora(platform::IUnknown* outer);

  // The object's own IUnknown, which never delegates (the aggregator holds it).
  platform::IUnknown* Inner() { return &inner_; }

  HRESULT QueryInterface(platform::REFIID riid, void** object) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;
  HRESULT GetTypeInfoCount(platform::UINT* count) override;
  HRESULT GetTypeInfo(platform::UINT index, platform::LCID locale, platform::ITypeInfo** info) override;
  HRESULT GetIDsOfNames(platform::REFIID riid, platform::LPOLESTR* names, platform::UINT count, platform::LCID locale,
                        platform::DISPID* ids) override;
  HRESULT Invoke(platform::DISPID id, platform::REFIID riid, platform::LCID locale, platform::WORD flags,
                 platform::DISPPARAMS* params, VARIANT* result, platform::EXCEPINFO* exception,
                 platform::UINT* argumentError) override;

  HRESULT Initialize(IDispatch* hostdispatch) override;
  HRESULT Shutdown() override;
  HRESULT CreateBrowser(BSTR browsername, BSTR url, long parentwindow, int x, int y, int w, int h) override;
  HRESULT DestroyBrowser(BSTR browsername) override;

 private:
  class InnerUnknown final : public platform::IUnknown {
   public:
    explicit InnerUnknown(FELumora* owner) : owner_(owner) {}
    HRESULT QueryInterface(platform::REFIID riid, void** object) override;
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;

   private:
    FELumora* owner_;
  };
  ~FELumora();

  InnerUnknown inner_{this};
  platform::IUnknown* outer_;  // the aggregator, or the inner unknown itself
  platform::ULONG references_ = 0;
  platform::ComPtr<IDispatch> hostDispatch_;
  int32_t savedFontSmoothing_ = -1;
};

// The module's state: its lock count (objects alive and server locks).
void ModuleLock();
void ModuleUnlock();
long ModuleLockCount();

// The current browser (no reference of its own), for the Tab-key hook.
FEBrowserInstance* CurrentBrowser();

}  // namespace lumora
