// The browser host's interface definitions: the dual interfaces IFELumora and
// IFEBrowserInstance in slot order (after IDispatch's seven slots), with the
// name tables that their IDispatch answers from.
#pragma once
#include "browser/lumora_ids.h"
#include "platform/dispatch_table.h"
#include "platform/variant.h"

namespace lumora {

using platform::BSTR;
using platform::HRESULT;
using platform::IDispatch;
using platform::VARIANT;

// Declares two pure-virtual contracts that callers can use either way: directly through the
// virtual slots, or late-bound through a member name and a dispatch id. Each member table lists
// its interface's methods in declaration order and numbers them from kFirstDispatchId, so the
// methods and the table must change together. Neither interface holds state, and lifetime goes
// through the reference counting inherited from IDispatch.
class IFELumora : public IDispatch {
 public:
  virtual HRESULT Initialize(IDispatch* hostdispatch) = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT CreateBrowser(BSTR browsername, BSTR url, long parentwindow, int x, int y, int w, int h) = 0;
  virtual HRESULT DestroyBrowser(BSTR browsername) = 0;

 protected:
  ~IFELumora() = default;
};

inline constexpr platform::DispatchMember kFELumoraMembers[] = {
    {"Initialize", kFirstDispatchId + 0, platform::DISPATCH_METHOD},
    {"Shutdown", kFirstDispatchId + 1, platform::DISPATCH_METHOD},
    {"CreateBrowser", kFirstDispatchId + 2, platform::DISPATCH_METHOD},
    {"DestroyBrowser", kFirstDispatchId + 3, platform::DISPATCH_METHOD},
};

class IFEBrowserInstance : public IDispatch {
 public:
  virtual HRESULT Navigate(BSTR url) = 0;
  virtual HRESULT DestroyBrowser() = 0;
  virtual HRESULT RequestURL(VARIANT requesttype, BSTR url, BSTR formdata, BSTR extradata, VARIANT callback,
                             VARIANT* result) = 0;
  virtual HRESULT OpenWindow(VARIANT props, IDispatch** oDoc) = 0;
  virtual HRESULT PumpMessages() = 0;
  // The get_ methods appear in the table below without their prefix and as DISPATCH_PROPERTYGET,
  // so a script reads e.ParentDocument as a property instead of calling it.
  virtual HRESULT get_ParentDocument(IDispatch** pVal) = 0;
  virtual HRESULT get_EngineVersion(VARIANT* pVal) = 0;
  virtual HRESULT get_GameInterface(IDispatch** pVal) = 0;
  virtual HRESULT get_CommandLineArgs(VARIANT* pVal) = 0;
  virtual HRESULT get_IsReleaseBuild(long* pVal) = 0;
  virtual HRESULT get_InstallFolder(BSTR* pVal) = 0;

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, so holders
  // have to use Release.
  ~IFEBrowserInstance() = default;
};

// Eleven entries for eleven methods: Navigate takes offset 0 and InstallFolder, the last slot,
// offset 10. Inserting a method in the middle would renumber those after it for callers that kept
// an id.
inline constexpr platform::DispatchMember kFEBrowserInstanceMembers[] = {
    {"Navigate", kFirstDispatchId + 0, platform::DISPATCH_METHOD},
    {"DestroyBrowser", kFirstDispatchId + 1, platform::DISPATCH_METHOD},
    {"RequestURL", kFirstDispatchId + 2, platform::DISPATCH_METHOD},
    {"OpenWindow", kFirstDispatchId + 3, platform::DISPATCH_METHOD},
    {"PumpMessages", kFirstDispatchId + 4, platform::DISPATCH_METHOD},
    {"ParentDocument", kFirstDispatchId + 5, platform::DISPATCH_PROPERTYGET},
    {"EngineVersion", kFirstDispatchId + 6, platform::DISPATCH_PROPERTYGET},
    {"GameInterface", kFirstDispatchId + 7, platform::DISPATCH_PROPERTYGET},
    {"CommandLineArgs", kFirstDispatchId + 8, platform::DISPATCH_PROPERTYGET},
    {"IsReleaseBuild", kFirstDispatchId + 9, platform::DISPATCH_PROPERTYGET},
    {"InstallFolder", kFirstDispatchId + 10, platform::DISPATCH_PROPERTYGET},
};

}  // namespace lumora
