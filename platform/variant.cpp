/*
 * Manages the lifetime of tagged values and converts them to text or integers. The tag in vt
 * decides which union member is valid and whether it owns anything: a BSTR is freed and an
 * interface released on clearing, while the other types are plain data. The factories fill a fresh
 * Variant, whose destructor later clears it.
 */
#include "platform/variant.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/bstr.h"

namespace platform {

void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof *v); }

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  // Reading punkVal also covers VT_DISPATCH, since both pointers share the union.
  if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

// The destination must already be initialised, because its old content is cleared.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  // The new value is completed before the destination is cleared, so copying a VARIANT onto itself
  // works and a failed allocation leaves the destination untouched.
  VARIANT copy = *source;
  if (copy.vt == VT_BSTR && copy.bstrVal) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) copy.punkVal->AddRef();
  VariantClear(destination);
  *destination = copy;
  return S_OK;
}

Variant Variant::Int(int32_t value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

Variant Variant::Double(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

Variant Variant::Bool(bool value, int16_t trueValue) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? trueValue : 0;
  return v;
}

Variant Variant::Text(std::u16string_view text) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf16(text);
  return v;
}

Variant Variant::Utf8(std::string_view text) { return Text(Utf8ToUtf16(text)); }

Variant Variant::Dispatch(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

std::u16string VariantToText(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: return std::u16string(BstrView(v.bstrVal));
    case VT_I2: return Utf8ToUtf16(std::to_string(v.iVal));
    case VT_I4:
    case VT_INT: return Utf8ToUtf16(std::to_string(v.lVal));
    case VT_BOOL: return v.boolVal ? u"true" : u"false";
    case VT_R8: {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", v.dblVal);
      return Utf8ToUtf16(text);
    }
    default: return u"";
  }
}

int32_t VariantToInt(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4:
    case VT_INT: return v.lVal;
    // A true value made with the default trueValue yields -1, not 1.
    case VT_BOOL: return v.boolVal;
    // NaN, infinities and values too large for the cast give 0; -2.9 gives -2.
    case VT_R8: return std::isfinite(v.dblVal) && std::fabs(v.dblVal) < 2147483648.0 ? static_cast<int32_t>(v.dblVal) : 0;
    case VT_BSTR: return static_cast<int32_t>(std::strtol(Utf16ToUtf8(BstrView(v.bstrVal)).c_str(), nullptr, 10));
    default: return 0;
  }
}

}  // namespace platform
