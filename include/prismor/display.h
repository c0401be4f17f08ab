// The process-wide display: the device choice at start, the game's screen
// modes on the hardware path (the software path comes with its own device),
// the current renderer, lost-device recovery and the display's services.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "prismor/d3d_application.h"
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

class CD3DFont;
class CDirect3DDevice8;
class CDirect3DTexture;
class CDirectDrawSurface;
class Render3D;

// The game's screen modes; 2 and 4 have no size.
enum ScreenModeE {
  SCREEN_640x480 = 0,
  SCREEN_800x600 = 1,
  SCREEN_1024x768 = 3,
  SCREEN_1280x1024 = 5,
  SCREEN_1600x1200 = 6,
  SCREEN_320x240 = 7,
};
// 0: 16-bit display formats; any other value: 32-bit ones.
enum BitDepthE { BITDEPTH_16 = 0, BITDEPTH_32 = 1 };

// Bits per pixel a display format counts.
PRISMOR_API int FormatBitsPerPixel(gfx::D3DFORMAT format);

class PRISMOR_API CDisplay : public CD3DApplication {
 public:
  CDisplay();
  ~CDisplay() override;

  HRESULT CreateDeviceList();
  void LoadDeviceList() {}
  HRESULT SetMode(ScreenModeE mode, BitDepthE depth, bool software, bool frontEnd);
  bool IsModeAvailable(ScreenModeE mode, BitDepthE depth, bool software);
  bool RestoreSelectedMode(HWND window);
  HRESULT CreateREF();
  // Called once a frame before drawing: false while the device is lost;
  // resets a device that can be reset and restores every device resource.
  bool IsDeviceReady();
  HRESULT ConfirmDevice(gfx::D3DCAPS8* caps, unsigned long behaviour, gfx::D3DFORMAT format) override;
  HRESULT Release();

  // The result of the device choice at construction: a cancelled or
  // impossible dialog, or no usable device, is kept here and returned by
  // SetMode instead of ending the host.
  HRESULT GetConstructionResult() const { return m_constructionResult; }

  // Services.
  CD3DFont* GetFont(const char* face, int size, bool italic, bool bold);
  HRESULT Create3DTexture(CDirect3DTexture*& out);
  HRESULT CreateSurface(CDirectDrawSurface*& out, short width, short height, gfx::D3DFORMAT format);
  HRESULT CreateImageSurface(CDirectDrawSurface* surface, short width, short height, gfx::D3DFORMAT format);
  HRESULT CreateDepthStencilSurface(CDirectDrawSurface* surface, short width, short height, gfx::D3DFORMAT format,
                                    gfx::D3DMULTISAMPLE_TYPE multiSample);
  HRESULT CreateZSurface(CDirectDrawSurface*& out, short width, short height);
  HRESULT SoftwareBltToPrimary(CRect* destination, CDirectDrawSurface* source, CRect* sourceRect);
  HRESULT RestoreSoftwareSurfaces();
  platform::HDC GetDC();
  void ReleaseDC(platform::HDC dc);
  static void UpdateStats(int primitives, int vertices);
  static void GetStats(int& primitives, int& vertices);
  unsigned long GetTotalVRAM() const { return m_totalVideoMemory; }
  unsigned long AvailaibleVideoMem();
  unsigned long UsedVideoMem();
  int GetBPP();
  bool IsTextureSupported(gfx::D3DFORMAT format, unsigned long usage);
  gfx::D3DFORMAT GetRenderToTexturFormat();
  const gfx::D3DCAPS8* GetCaps() const { return &m_adapterCaps; }
  bool IsFullScreenMode() const { return true; }
  CRect FullScreenRect() const;
  bool IsHardware() const { return !m_software; }
  bool CanRunHWAccelerated() const { return m_hardwareAllowed; }
  bool IsInFrontEnd() const { return m_frontEnd; }
  unsigned long GetAdapterVendorID() const;
  Render3D& Get3DDevice() { return *m_renderer; }
  Render3D* CurrentRenderer() const { return m_renderer; }
  CDirect3DDevice8* Get3DDevice8();
  gfx::IDirect3DDevice8* GetDXDevice8() const { return m_device3d; }
  long ForceToGameBitDepth(int bits, ScreenModeE mode);
  long RestoreBitDepth();
  std::recursive_mutex* GetLock() { return &m_lock; }

 protected:
  HRESULT FindMode(ScreenModeE mode, BitDepthE depth, unsigned long& adapter, unsigned long& device,
                   unsigned long& modeIndex, gfx::D3DDEVTYPE type);
  HRESULT InvalidateDeviceObjects() override;
  HRESULT RestoreDeviceObjects(bool);

 private:
  // Makes the display's window when the host has given none.
  bool EnsureWindow(uint32_t width, uint32_t height);
  HRESULT SetHardwareMode(ScreenModeE mode, BitDepthE depth, bool frontEnd, gfx::D3DSWAPEFFECT swapEffect);
  HRESULT SetSoftwareMode(gfx::D3DSWAPEFFECT swapEffect);
  void ReadDisplayChoice();
  void WriteDisplayChoice();

  std::map<std::string, CD3DFont*> m_fonts;
  std::recursive_mutex m_lock;
  Render3D* m_renderer = nullptr;
  CDirect3DDevice8* m_referenceRenderer = nullptr;
  bool m_software = false;
  bool m_frontEnd = false;
  bool m_hardwareAllowed = false;
  bool m_desktopDepthChanged = false;
  uint32_t m_textureMemoryAtModeSet = 0;
  uint32_t m_totalVideoMemory = 0;
  platform::HDC m_windowDC = nullptr;
  HRESULT m_constructionResult = 0;
  bool m_ownsWindow = false;
};

// The display the library works with, set by the display's constructor and
// cleared by its destructor.
PRISMOR_API extern CDisplay* gpDisplay;
PRISMOR_API CDisplay* GetDisplay();
PRISMOR_API void SetDisplay(CDisplay* display);

// The total video memory as the display keeps it: above 8 MiB rounded to the
// nearest 16 MiB (halves up), saturating at the largest such figure that
// fits 32 bits; 0 when it cannot be read.
PRISMOR_API uint32_t RoundVideoMemory(uint64_t bytes);

// Holds the display lock for its lifetime.
class PRISMOR_API CDirectDrawLock {
 public:
  explicit CDirectDrawLock(CDisplay* display);
  ~CDirectDrawLock();
  CDirectDrawLock(const CDirectDrawLock&) = delete;
  CDirectDrawLock& operator=(const CDirectDrawLock& other);
  CDisplay* operator->() const { return m_display; }

 private:
  std::recursive_mutex* m_lock = nullptr;
  CDisplay* m_display = nullptr;
};
