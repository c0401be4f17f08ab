// FEBrowserInstance: the object behind one hosted browser. It is the page's
// `window.external`, answers the engine's questions about where the page may
// go, and runs the page's URL requests.
#pragma once
#include <memory>
#include <string>

#include "browser/bridge/host_bridge.h"
#include "browser/browser_view.h"
#include "browser/lumora_interfaces.h"

namespace lumora {

// Security manager answers.
inline constexpr HRESULT INET_E_DEFAULT_ACTION = static_cast<HRESULT>(0x800C0011);
inline constexpr uint32_t URLPOLICY_ALLOW = 0;
inline constexpr uint32_t URLPOLICY_JAVA_LOW = 0x30000;
inline constexpr uint32_t URLACTION_JAVA_PERMISSIONS = 0x1C00;

class FEBrowserInstance final : public IFEBrowserInstance, public BridgeClient {
 public:
  FEBrowserInstance();

  // Hosts the browser; false (nothing made) for an empty url or a window or
  // control that cannot be made.
  bool CreateHostedBrowser(BSTR browsername, BSTR url, long parentwindow, int x, int y, int w, int h,
                           IDispatch* hostdispatch);

  // IUnknown
  HRESULT QueryInterface(platform::REFIID riid, void** object) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;
  // IDispatch
  HRESULT GetTypeInfoCount(platform::UINT* count) override;
  HRESULT GetTypeInfo(platform::UINT index, platform::LCID locale, platform::ITypeInfo** info) override;
  HRESULT GetIDsOfNames(platform::REFIID riid, platform::LPOLESTR* names, platform::UINT count, platform::LCID locale,
                        platform::DISPID* ids) override;
  HRESULT Invoke(platform::DISPID id, platform::REFIID riid, platform::LCID locale, platform::WORD flags,
                 platform::DISPPARAMS* params, VARIANT* result, platform::EXCEPINFO* exception,
                 platform::UINT* argumentError) override;
  // IFEBrowserInstance
  HRESULT Navigate(BSTR url) override;
  HRESULT DestroyBrowser() override;
  HRESULT RequestURL(VARIANT requesttype, BSTR url, BSTR formdata, BSTR extradata, VARIANT callback,
                     VARIANT* result) override;
  HRESULT OpenWindow(VARIANT props, IDispatch** oDoc) override;
  HRESULT PumpMessages() override;
  HRESULT get_ParentDocument(IDispatch** pVal) override;
  HRESULT get_EngineVersion(VARIANT* pVal) override;
  HRESULT get_GameInterface(IDispatch** pVal) override;
  HRESULT get_CommandLineArgs(VARIANT* pVal) override;
  HRESULT get_IsReleaseBuild(long* pVal) override;
  HRESULT get_InstallFolder(BSTR* pVal) override;

  // The security manager's answer for `url`: S_FALSE for a policy buffer
  // shorter than 4 bytes; for a front-end page S_OK with URLPOLICY_ALLOW
  // (URLPOLICY_JAVA_LOW for URLACTION_JAVA_PERMISSIONS); else
  // INET_E_DEFAULT_ACTION.
  HRESULT ProcessUrlAction(const std::string& url, uint32_t action, uint8_t* policy, uint32_t policySize);

  // BridgeClient
  bool PageIsFrontEnd() override;
  IDispatch* ExternalObject() override { return this; }
  RefusalAnswers ExternalRefusals() override;

  // The Tab-key hook hands key events to the page here.
  void ForwardKey(void* event);

 private:
  ~FEBrowserInstance();
  HRESULT InvokeMember(platform::DISPID id, platform::DISPPARAMS* params, VARIANT* result);

  platform::ULONG references_ = 1;
  BSTR name_ = nullptr;
  std::unique_ptr<BrowserView> view_;  // the hosting window and its control
  unsigned long parent_ = 0;
  platform::ComPtr<IDispatch> gameInterface_;
  platform::ComPtr<IDispatch> parentDocument_;  // nothing sets it
  std::string installFolder_;
  std::string commandLine_;
};

}  // namespace lumora
