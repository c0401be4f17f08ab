/*
 * Backs one browser window with an object that page scripts and the game call through IDispatch.
 * Invoke checks an id against the member table, and InvokeMember unpacks the arguments, calls the
 * matching method and packs its answer into a variant. The install folder worked out in the
 * constructor is the shared yardstick: navigation, file reads by URL requests and access to the
 * object all compare a URL with it. CreateHostedBrowser must succeed before there is a view;
 * without one, navigation and key forwarding do nothing. DestroyBrowser ends the view, while the
 * object lives on until its last reference goes.
 */
#include "browser/fe_browser_instance.h"

#include <cstdio>
#include <cstring>

#include "browser/fe_lumora.h"
#include "browser/host_environment.h"
#include "browser/url_request.h"
#include "platform/bstr.h"

namespace lumora {
namespace {

using platform::DISPPARAMS;
using platform::S_OK;
using platform::Variant;

// Browser-event ids that the object, as the browser's event sink, takes and ignores.
constexpr platform::DISPID kIgnoredEvents[] = {102, 104, 105, 106, 108, 112, 113, 250, 251, 252, 253, 259};

// An argument the caller left out reads as empty text, so the cases in InvokeMember need no count
// checks.
std::u16string ArgumentText(DISPPARAMS* params, platform::UINT index) {
  const VARIANT* v = platform::DispatchArgument(params, index);
  return v ? platform::VariantToText(*v) : std::u16string();
}

}  // namespace

// The reference count starts at 1, so whoever creates the object owns a reference and must Release
// it. The program's folder is only the fallback for a command line without "-datapath=".
FEBrowserInstance::FEBrowserInstance() {
  ModuleLock();
  commandLine_ = ProcessCommandLine();
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  installFolder_ = InstallFolderOf(commandLine_, ec ? std::filesystem::path() : program.parent_path());
}

// Members are destroyed after this body, so the bridge has dropped its pointer to the object
// before the view goes. This also runs after DestroyBrowser or a failed CreateHostedBrowser, so
// Unregister must accept an object that is not registered.
FEBrowserInstance::~FEBrowserInstance() {
  TheHostBridge().Unregister(this);
  platform::SysFreeString(name_);
  ModuleUnlock();
}

bool FEBrowserInstance::CreateHostedBrowser(BSTR browsername, BSTR url, long parentwindow, int x, int y, int w, int h,
                                            IDispatch* hostdispatch) {
  // A null BSTR has length 0, so it is turned away here as well.
  if (platform::SysStringLen(url) == 0) return false;
  gameInterface_ = hostdispatch;
  // The name is a raw BSTR that this object owns; the old one is freed first so that a repeated
  // call does not leak it.
  platform::SysFreeString(name_);
  name_ = platform::BstrFromUtf16(platform::BstrView(browsername));
  parent_ = static_cast<unsigned long>(parentwindow);
  std::string error;
  // The callback keeps a bare `this`, which holds because this object owns the view. A null result
  // also empties view_, which the test below relies on.
  view_.reset(BrowserView::Create(
      parent_, x, y, w, h, installFolder_,
      [this](const std::string& target) {
        // Four bytes is the least ProcessUrlAction accepts. Only its return code matters here; the
        // policy value is dropped.
        uint8_t policy[4] = {};
        const HRESULT hr = ProcessUrlAction(target, 0, policy, sizeof policy);
        if (hr == S_OK) return PolicyAnswer::Allow;
        // File URLs outside the install folder are never read for a page.
        if (!FileUrlPath(target).empty()) return PolicyAnswer::Refuse;
        return PolicyAnswer::EngineDecides;
      },
      &error));
  if (!view_) {
    std::fprintf(stderr, "Lumora: cannot host a browser: %s\n", error.c_str());
    return false;
  }
  // Registration comes before the first navigation, so the page id already leads to this object
  // when the page starts to load.
  TheHostBridge().Register(view_->PageId(), this);
  view_->Navigate(platform::Utf16ToUtf8(platform::BstrView(url)));
  return true;
}

// The class has a second base, BridgeClient, so the cast selects the interface part before the
// pointer loses its type. A successful query adds a reference that the caller must release.
HRESULT FEBrowserInstance::QueryInterface(platform::REFIID riid, void** object) {
  if (!object) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown || riid == platform::IID_IDispatch || riid == IID_IFEBrowserInstance) {
    *object = static_cast<IFEBrowserInstance*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return platform::E_NOINTERFACE;
}

platform::ULONG FEBrowserInstance::AddRef() { return ++references_; }

// The count is copied to a local because the member no longer exists after the delete.
platform::ULONG FEBrowserInstance::Release() {
  const platform::ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT FEBrowserInstance::GetTypeInfoCount(platform::UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT FEBrowserInstance::GetTypeInfo(platform::UINT, platform::LCID, platform::ITypeInfo**) {
  return platform::E_NOTIMPL;
}

// Names resolve through the same table that Invoke searches, so an id given out here is one Invoke
// can find.
HRESULT FEBrowserInstance::GetIDsOfNames(platform::REFIID, platform::LPOLESTR* names, platform::UINT count,
                                         platform::LCID, platform::DISPID* ids) {
  return platform::DispatchIdsOfNames(kFEBrowserInstanceMembers, names, count, ids);
}

// Ignored events succeed before the table is searched and leave the result untouched. For other
// ids the member's kind must share a bit with the flags, so a member called in a way its kind does
// not include is reported as not found.
HRESULT FEBrowserInstance::Invoke(platform::DISPID id, platform::REFIID, platform::LCID, platform::WORD flags,
                                  DISPPARAMS* params, VARIANT* result, platform::EXCEPINFO*, platform::UINT*) {
  if (!params) return platform::E_INVALIDARG;
  for (platform::DISPID ignored : kIgnoredEvents)
    if (id == ignored) return S_OK;
  const platform::DispatchMember* member = platform::FindDispatchMember(kFEBrowserInstanceMembers, id);
  if (!member || !(member->kind & flags)) return platform::DISP_E_MEMBERNOTFOUND;
  return InvokeMember(id, params, result);
}

HRESULT FEBrowserInstance::InvokeMember(platform::DISPID id, DISPPARAMS* params, VARIANT* result) {
  // The scratch variant stands in when the caller wants no result, so each case can write to `out`
  // without a null test. Clearing frees what the variant held, so a caller's result must be a
  // valid variant on entry.
  Variant scratch;
  VARIANT* out = result ? result : &scratch;
  platform::VariantClear(out);
  // Adds no reference: the variant takes over the one the getter already added. A null object
  // becomes a VT_DISPATCH holding null.
  auto dispatchResult = [out](IDispatch* object) {
    out->vt = platform::VT_DISPATCH;
    out->pdispVal = object;
  };
  // Case numbers are offsets from the first id, so kFirstDispatchId + 2 is RequestURL. They must
  // stay in step with the member table.
  switch (id - kFirstDispatchId) {
    case 0: {
      BSTR url = platform::BstrFromUtf16(ArgumentText(params, 0));
      Navigate(url);
      platform::SysFreeString(url);
      return S_OK;
    }
    case 1: return DestroyBrowser();
    // Arguments are type, URL, form data, extra data and callback, in that order. A missing
    // callback goes in as an empty variant and means no callback. The code is kept in `hr` so that
    // the three strings are freed before returning.
    case 2: {
      Variant empty;
      const VARIANT* type = platform::DispatchArgument(params, 0);
      const VARIANT* callback = platform::DispatchArgument(params, 4);
      BSTR url = platform::BstrFromUtf16(ArgumentText(params, 1));
      BSTR form = platform::BstrFromUtf16(ArgumentText(params, 2));
      BSTR extra = platform::BstrFromUtf16(ArgumentText(params, 3));
      const HRESULT hr = RequestURL(type ? *type : empty, url, form, extra, callback ? *callback : empty, out);
      platform::SysFreeString(url);
      platform::SysFreeString(form);
      platform::SysFreeString(extra);
      return hr;
    }
    case 3: {
      IDispatch* document = nullptr;
      Variant empty;
      OpenWindow(empty, &document);
      dispatchResult(document);
      return S_OK;
    }
    case 4: return PumpMessages();
    case 5: {
      IDispatch* document = nullptr;
      get_ParentDocument(&document);
      dispatchResult(document);
      return S_OK;
    }
    case 6: return get_EngineVersion(out);
    case 7: {
      IDispatch* game = nullptr;
      get_GameInterface(&game);
      dispatchResult(game);
      return S_OK;
    }
    case 8: return get_CommandLineArgs(out);
    // A long has 64 bits on 64-bit Linux while VT_I4 carries 32, so the value passes through a
    // local and is narrowed.
    case 9: {
      long value = 0;
      get_IsReleaseBuild(&value);
      out->vt = platform::VT_I4;
      out->lVal = static_cast<int32_t>(value);
      return S_OK;
    }
    case 10: {
      out->vt = platform::VT_BSTR;
      return get_InstallFolder(&out->bstrVal);
    }
    default: return platform::DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT FEBrowserInstance::Navigate(BSTR url) {
  if (view_) view_->Navigate(platform::Utf16ToUtf8(platform::BstrView(url)));
  return S_OK;
}

// Unregistering first keeps the bridge from reaching an object whose view is gone. Pages may still
// hold references, so the object itself is not deleted here.
HRESULT FEBrowserInstance::DestroyBrowser() {
  TheHostBridge().Unregister(this);
  view_.reset();
  return S_OK;
}

HRESULT FEBrowserInstance::RequestURL(VARIANT requesttype, BSTR url, BSTR formdata, BSTR extradata, VARIANT callback,
                                      VARIANT* result) {
  UrlRequest request;
  // Only the low 16 bits count and the type tag is not looked at: a boolean true (0xFFFF) or an
  // integer 1 selects POST, while 0 or 0x10000 does not.
  request.post = (requesttype.llVal & 0xFFFF) != 0;
  // Request texts become Windows-1252 bytes, unlike Navigate, which passes its URL on as UTF-8.
  request.url = platform::Utf16ToCp1252(platform::BstrView(url));
  request.formdata = platform::Utf16ToCp1252(platform::BstrView(formdata));
  request.extradata = platform::Utf16ToCp1252(platform::BstrView(extradata));
  // The request holds a plain pointer, so `page` keeps the callback's reference until
  // RunUrlRequest returns. If the object offers no IDispatch, the pointer stays null.
  platform::ComPtr<IDispatch> page;
  if ((callback.vt == platform::VT_DISPATCH || callback.vt == platform::VT_UNKNOWN) && callback.punkVal)
    callback.punkVal->QueryInterface(platform::IID_IDispatch, reinterpret_cast<void**>(page.Put()));
  request.callback = page.get();
  request.pumpMessages = PumpPendingMessages;
  // The check captures its own copy of the folder, so it needs nothing from this object while the
  // request runs.
  const std::string folder = installFolder_;
  request.mayReadFile = [folder](const std::string& target) { return IsFrontEndUrl(target, folder); };
  const bool ok = RunUrlRequest(request);
  // The method returns S_OK even when the request fails; the caller learns of the failure only
  // from this value.
  if (result) {
    platform::VariantClear(result);
    result->vt = platform::VT_BOOL;
    result->boolVal = ok ? 1 : 0;
  }
  return S_OK;
}

HRESULT FEBrowserInstance::OpenWindow(VARIANT, IDispatch** oDoc) {
  if (oDoc) *oDoc = nullptr;
  return S_OK;
}

HRESULT FEBrowserInstance::PumpMessages() {
  PumpPendingMessages();
  return S_OK;
}

HRESULT FEBrowserInstance::get_ParentDocument(IDispatch** pVal) {
  if (!pVal) return S_OK;
  *pVal = parentDocument_.get();
  // The caller receives a reference of its own, which InvokeMember passes on inside the result.
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT FEBrowserInstance::get_EngineVersion(VARIANT* pVal) {
  if (!pVal) return S_OK;
  char text[64];
  std::snprintf(text, sizeof text, "%s %1d.%1d.%1d.%1d", kInternalName, kFileVersion[0], kFileVersion[1],
                kFileVersion[2], kFileVersion[3]);
  platform::VariantClear(pVal);
  pVal->vt = platform::VT_BSTR;
  pVal->bstrVal = platform::BstrFromUtf8(text);
  return S_OK;
}

HRESULT FEBrowserInstance::get_GameInterface(IDispatch** pVal) {
  if (!pVal) return S_OK;
  *pVal = gameInterface_.get();
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT FEBrowserInstance::get_CommandLineArgs(VARIANT* pVal) {
  if (!pVal) return S_OK;
  platform::VariantClear(pVal);
  pVal->vt = platform::VT_BSTR;
  pVal->bstrVal = platform::BstrFromUtf16(platform::Cp1252ToUtf16(CommandLineArgsOf(commandLine_)));
  return S_OK;
}

HRESULT FEBrowserInstance::get_IsReleaseBuild(long* pVal) {
  if (pVal) *pVal = 1;
  return S_OK;
}

HRESULT FEBrowserInstance::get_InstallFolder(BSTR* pVal) {
  if (pVal) *pVal = platform::BstrFromUtf8(installFolder_);
  return S_OK;
}

// Callers must compare with S_OK, because S_FALSE also counts as a success code. The buffer is
// written only on S_OK, and by memcpy, since a byte buffer need not be aligned for a 32-bit value.
HRESULT FEBrowserInstance::ProcessUrlAction(const std::string& url, uint32_t action, uint8_t* policy,
                                            uint32_t policySize) {
  if (!policy || policySize < 4) return platform::S_FALSE;
  if (!IsFrontEndUrl(url, installFolder_)) return INET_E_DEFAULT_ACTION;
  const uint32_t answer = action == URLACTION_JAVA_PERMISSIONS ? URLPOLICY_JAVA_LOW : URLPOLICY_ALLOW;
  std::memcpy(policy, &answer, sizeof answer);
  return S_OK;
}

RefusalAnswers FEBrowserInstance::ExternalRefusals() {
  // A refused request ends as a failed one does.
  static constexpr const char* kFalseMethods[] = {"RequestURL"};
  return {kFEBrowserInstanceMembers, kFalseMethods};
}

// Asks for the view's URL on every call, so the answer changes as soon as the page has moved
// elsewhere.
bool FEBrowserInstance::PageIsFrontEnd() { return view_ && IsFrontEndUrl(view_->CurrentUrl(), installFolder_); }

void FEBrowserInstance::ForwardKey(void* event) {
  if (view_) view_->ForwardKey(event);
}

}  // namespace lumora
