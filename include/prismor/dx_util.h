// Small helpers of the library's application frameworks and its host: a
// high-resolution timer, a device cursor from a window icon, the media file
// search and the narrow/wide string conversions (narrow text is Windows-1252,
// wide text UTF-16 code units).
#pragma once
#include "gfx/d3d8/d3d8.h"
#include "platform/icon.h"
#include "platform/win_types.h"
#include "prismor/prismor_api.h"

// Commands of HighResTimer.
enum HighResTimerCommand {
  TIMER_RESET = 0,
  TIMER_START = 1,
  TIMER_STOP = 2,
  TIMER_ADVANCE = 3,
  TIMER_GETABSOLUTETIME = 4,
  TIMER_GETAPPTIME = 5,
  TIMER_GETELAPSEDTIME = 6,
};

// The process-wide timer: 0 for reset, start, stop and advance, the time in
// seconds for the three queries, -1 for an unknown command.
float HighResTimer(int command);

// Makes the device's cursor from the icon's masks (A8R8G8B8, transparent
// where the AND mask is set).
platform::HRESULT SetDeviceCursorFromIcon(gfx::IDirect3DDevice8* device, platform::HICON icon);

// Puts into path (a buffer of 260 bytes) name itself when that file can be
// read, else the same file name in the golfer-data folder of the install when
// it exists there. E_FAIL (path = name) when neither exists.
PRISMOR_API platform::HRESULT DXUtil_FindMediaFile(char* path, char* name);

// count is the output buffer's size in characters; -1 takes the input's
// length plus its terminator. Wide to narrow writes '?' for a character that
// Windows-1252 cannot hold.
PRISMOR_API void DXUtil_ConvertWideStringToAnsi(char* out, const unsigned short* in, int count);
PRISMOR_API void DXUtil_ConvertWideStringToGeneric(char* out, const unsigned short* in, int count);
PRISMOR_API void DXUtil_ConvertAnsiStringToWide(unsigned short* out, const char* in, int count);
PRISMOR_API void DXUtil_ConvertGenericStringToWide(unsigned short* out, const char* in, int count);
PRISMOR_API void DXUtil_ConvertAnsiStringToGeneric(char* out, const char* in, int count);
PRISMOR_API void DXUtil_ConvertGenericStringToAnsi(char* out, const char* in, int count);

// A trace sink that discards its text.
PRISMOR_API void DXUtil_Trace(char* text);
