// The VARIANT subset that dispatch calls carry: empty, null, 16- and 32-bit
// integers, doubles, booleans, BSTR text and interface references.
#pragma once
#include <string>

#include "platform/com.h"

namespace platform {

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_INT = 22;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int32_t lVal;
    int16_t iVal;
    int32_t intVal;
    double dblVal;
    int16_t boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    uint64_t llVal;  // the whole data part, for code that looks at its low bits
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");

void VariantInit(VARIANT* v);
// Frees the BSTR or releases the interface it holds; leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy: a new BSTR, an added reference.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// An owned VARIANT: cleared when it goes.
struct Variant : VARIANT {
  Variant() { VariantInit(this); }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  ~Variant() { VariantClear(this); }

  static Variant Int(int32_t value);
  static Variant Double(double value);
  static Variant Bool(bool value, int16_t trueValue = -1);
  static Variant Text(std::u16string_view text);
  static Variant Utf8(std::string_view text);
  static Variant Dispatch(IDispatch* object);  // adds a reference
};

// The data as text: BSTR text, numbers in decimal, "" for empty and null.
std::u16string VariantToText(const VARIANT& v);
// The data as a 32-bit integer: integers and booleans as they are, doubles
// truncated, text parsed as decimal (0 when it is not a number).
int32_t VariantToInt(const VARIANT& v);

}  // namespace platform
