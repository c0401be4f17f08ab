// Draws one string at a time with a glyph font as screen-space quads kept in
// the text's own vertex buffer, rebuilt only when the string, the position,
// the colour or the font changes; and measures strings for layout.
#pragma once
#include <string>

#include "prismor/d3d_font.h"

inline constexpr DWORD kTextFvf = 0x144;  // position with rhw, diffuse, one texture pair
inline constexpr DWORD kTextLinearFilter = 4;
inline constexpr DWORD kTextMultiply = 8;

// One vertex of a text quad (28 bytes).
struct TextVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
static_assert(sizeof(TextVertex) == 28);

class PRISMOR_API CD3DText : public CDeviceResource {
 public:
  CD3DText() = default;
  // A text owns its vertex buffer: it is not copied.
  CD3DText(const CD3DText&) = delete;
  CD3DText& operator=(const CD3DText&) = delete;
  ~CD3DText() override;

  // The buffer is managed: nothing to do on restore or invalidate.
  HRESULT RestoreDeviceObjects() override { return 0; }
  HRESULT InvalidateDeviceObjects() override { return 0; }

  // Takes the font (a change marks the text for rebuilding), then sizes the
  // vertex buffer for the stored text when there is one.
  HRESULT SetFont(CD3DFont* font);
  // A managed vertex buffer for the stored text and ten characters more.
  HRESULT CreateVertexBuffer();
  // The size of the text in screen pixels; remember stores it as the text.
  // E_FAIL for a null text, size or font.
  HRESULT GetTextExtent(const char* text, platform::SIZE* size, bool remember);
  // Draws the text at (x, y); tab stop 0 is the left margin when tab stops
  // are given. Flags: kTextLinearFilter, kTextMultiply. E_FAIL when there is
  // no font or the font has no device.
  HRESULT DrawTextA(float x, float y, DWORD colour, const char* text, const UINT* tabStops, int tabStopCount,
                    DWORD flags);

  int GetTriangleCount() const { return m_triangleCount; }
  int GetCapacity() const { return m_capacity; }
  const platform::SIZE& GetStoredExtent() const { return m_extent; }
  CVertexBuffer& GetVertexBuffer() { return m_vertexBuffer; }

 private:
  float LineHeight() const;
  float GlyphWidth(unsigned char code) const;
  float GlyphHeight(unsigned char code) const;
  // Writes the quads of the stored text; false when the buffer cannot be locked.
  bool Build(const UINT* tabStops, int tabStopCount);

  CVertexBuffer m_vertexBuffer;
  CD3DFont* m_font = nullptr;
  float m_lastX = 0;
  float m_lastY = 0;
  CString m_text;
  DWORD m_lastColour = 0;
  platform::SIZE m_extent{-1, -1};
  bool m_dirty = false;
  int m_triangleCount = 0;
  int m_capacity = 0;
  UINT m_bufferQuads = 0;  // quads the vertex buffer holds
};
