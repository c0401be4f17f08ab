// Glyph fonts: one texture per face, height, weight and slant holding the
// characters 32 to 254 side by side, with a table of their texture
// coordinates. A font is read from its glyph font file in the install
// folder's fonts folder, or rasterised and then written there so that the
// next start reads it. Records are shared by every font of the same four
// values and live until CleanUpFonts.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "prismor/device_resource.h"

inline constexpr int kGlyphEntries = 224;       // codes 32 to 255
inline constexpr int kRasterisedGlyphs = 223;   // codes 32 to 254
inline constexpr DWORD kFontBold = 1;
inline constexpr DWORD kFontItalic = 2;

// The record of one face, height, bold and italic; owns its texture.
struct FarrowbyFont {
  char face[64];
  int32_t height;
  uint8_t bold;
  uint8_t italic;
  uint32_t textureWidth;
  uint32_t textureHeight;
  CachableTextureC* texture;
  float coordinates[kGlyphEntries][4];  // left u, top v, right u, bottom v
};

class PRISMOR_API CD3DFont : public CDeviceResource {
 public:
  // flags: kFontBold, kFontItalic. A face of 80 characters or more is cut.
  CD3DFont(const char* face, unsigned long height, unsigned long flags);
  // A font owns its state blocks: it is not copied.
  CD3DFont(const CD3DFont&) = delete;
  CD3DFont& operator=(const CD3DFont&) = delete;
  // Drops the state blocks and forgets the device; the texture stays with its record.
  ~CD3DFont() override;

  // Records the saved-state and drawing-state blocks.
  HRESULT RestoreDeviceObjects() override;
  // Deletes both state blocks.
  HRESULT InvalidateDeviceObjects() override;
  // Finds, reads or rasterises the glyph texture. E_FAIL when the typeface
  // cannot be made (a face of 64 characters or more included), else the
  // texture creation's failure, else 0.
  HRESULT InitDeviceObjects(Render3D* device) override;
  // Forgets the device.
  HRESULT DeleteDeviceObjects() override;

  // Frees every record with its texture and empties the list.
  static void CleanUpFonts();

  const char* GetFace() const { return m_face; }
  DWORD GetHeight() const { return m_height; }
  DWORD GetFlags() const { return m_flags; }
  Render3D* GetDevice() const { return m_device; }
  CachableTextureC* GetTexture() const { return m_texture; }
  DWORD GetTextureWidth() const { return m_textureWidth; }
  DWORD GetTextureHeight() const { return m_textureHeight; }
  float GetTextScale() const { return m_textScale; }
  float GetHeightScale() const { return m_heightScale; }
  // The entry of a character code from 32 to 255 (code 32's for others).
  const float* GetCoordinates(unsigned char code) const;
  DWORD GetSavedStateBlock() const { return m_savedStateBlock; }
  DWORD GetDrawingStateBlock() const { return m_drawingStateBlock; }

  // The folder of the glyph font files: the install folder's data/images/fonts,
  // found without regard to letter case.
  static std::string FontFolder();
  // The file of a record's four values in the folder; empty when the face
  // could lead out of it.
  static std::string FontFileName(const std::string& folder, const char* face, int height, bool bold, bool italic);
  static size_t FontCount() { return m_FontList.size(); }

 private:
  friend struct CD3DFontTestAccess;

  static FarrowbyFont* CreateFontA(Render3D* device, char* face, int height, bool bold, bool italic);
  static FarrowbyFont* FindExactFont(char* face, int height, bool bold, bool italic);
  static FarrowbyFont* FindClosestFont(char* face, int height, bool bold, bool italic);
  HRESULT Rasterise(Render3D* device, int requestedHeight);
  void TakeRecord(const FarrowbyFont& record);

  static std::list<FarrowbyFont*> m_FontList;

  char m_face[80];
  DWORD m_height;
  DWORD m_flags;
  Render3D* m_device = nullptr;
  CachableTextureC* m_texture = nullptr;
  DWORD m_textureWidth = 0;
  DWORD m_textureHeight = 0;
  float m_textScale = 1.0f;
  float m_heightScale = 1.0f;
  float m_coordinates[kGlyphEntries][4] = {};
  DWORD m_savedStateBlock = 0;
  DWORD m_drawingStateBlock = 0;
};
