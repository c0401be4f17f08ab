// The handful of Win32 shapes that the graphics layer and its callers pass
// around: rectangles, points, sizes, window and context handles, and result
// codes with their common values.
#pragma once
#include <cstdint>

namespace platform {

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
// Other headers (GLib's, for one) may already define these as macros of the same value.
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif

struct RECT {
  int32_t left, top, right, bottom;
};

struct POINT {
  int32_t x, y;
};

struct SIZE {
  int32_t cx, cy;
};

// Opaque handles: the graphics layer stores and compares them only.
using HWND = void*;
using HDC = void*;
using HINSTANCE = void*;

// Region data of a partial Present; the reference device ignores its contents.
struct RGNDATA;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

}  // namespace platform
