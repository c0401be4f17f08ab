// Text drawing with a glyph font: quads built into the text's own vertex
// buffer and drawn under the font's recorded states.
#include "prismor/d3d_text.h"

#include <cstring>

#include "prismor/display_link.h"

using namespace gfx;

namespace {

// Turns a string into textured quads and draws them, reusing the vertices while the text, position
// and colour stay the same. DrawTextA detects changes, gets a larger buffer from
// CreateVertexBuffer when needed, and has Build fill it from the font's coordinates. It then
// captures the caller's states, applies the font's, draws and restores. The font must have been
// initialised and its state blocks recorded beforehand.
constexpr UINT kVertexBytesPerChar = 6 * sizeof(TextVertex);  // 168
constexpr int kSpareChars = 10;
constexpr unsigned short kReserved = 6;
constexpr DWORD kWriteOnly = 8;

}  // namespace

CD3DText::~CD3DText() = default;

float CD3DText::LineHeight() const { return GlyphHeight(' '); }

// Turns the texture fractions back into pixels and scales them: a box 11 texels wide gives 11 at
// scale 1 and 19.8 at a height scale of 1.8.
float CD3DText::GlyphWidth(unsigned char code) const {
  const float* c = m_font->GetCoordinates(code);
  return (c[2] - c[0]) * float(m_font->GetTextureWidth()) / m_font->GetTextScale() * m_font->GetHeightScale();
}

float CD3DText::GlyphHeight(unsigned char code) const {
  const float* c = m_font->GetCoordinates(code);
  return (c[3] - c[1]) * float(m_font->GetTextureHeight()) / m_font->GetTextScale() * m_font->GetHeightScale();
}

HRESULT CD3DText::SetFont(CD3DFont* font) {
  if (font != m_font) {
    m_font = font;
    m_dirty = true;
  }
  return CreateVertexBuffer();
}

HRESULT CD3DText::CreateVertexBuffer() {
  if (m_text.empty()) return 0;
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) return platform::E_FAIL;
  // Sized from m_text, so the text must be stored before this call; 5 characters get room for 15
  // quads.
  const UINT quads = UINT(m_text.size()) + kSpareChars;
  const HRESULT result =
      renderer->CreateVertexBufferManaged(kReserved, kVertexBytesPerChar * quads, kTextFvf, m_vertexBuffer, kWriteOnly);
  // Zero after a failure, so that Build's limit admits no quads.
  m_bufferQuads = result == 0 && m_vertexBuffer ? quads : 0;
  if (result != 0) return result;
  return m_vertexBuffer ? 0 : platform::E_FAIL;
}

HRESULT CD3DText::GetTextExtent(const char* text, platform::SIZE* size, bool remember) {
  if (!text || !size || !m_font) return platform::E_FAIL;
  if (m_extent.cx != -1 && m_extent.cy != -1 && m_text == text) {
    *size = m_extent;
    return 0;
  }
  if (remember) {
    m_text = text;
    m_dirty = true;
  }
  // Glyph widths and the line height already carry the height scale.
  const float lineHeight = LineHeight();
  float line = 0, widest = 0, height = lineHeight;
  for (const char* p = text; *p; ++p) {
    const unsigned char code = static_cast<unsigned char>(*p);
    if (code == '\n') {
      line = 0;
      height += lineHeight;
    } else if (code >= 32) {
      // Takes off the extra column of the glyph box, as Build does for its pen, so measured and
      // drawn widths agree.
      line += GlyphWidth(code) - 1;
      if (line > widest) widest = line;
    }
  }
  *size = {int32_t(widest), int32_t(height)};
  return 0;
}

bool CD3DText::Build(const UINT* tabStops, int tabStopCount) {
  unsigned char* data = nullptr;
  CVertexBufferBase* buffer = m_vertexBuffer.Get();
  if (!buffer || buffer->Lock(0, 0, &data, 0) != 0 || !data) return false;
  auto* vertex = reinterpret_cast<TextVertex*>(data);
  m_triangleCount = 0;
  const float lineHeight = LineHeight();
  // The pen starts at the position DrawTextA has just stored, and a newline returns it there.
  float pen = m_lastX, lineY = m_lastY;
  int tab = 0;
  UINT quads = 0;
  for (const char* p = m_text.c_str(); *p; ++p) {
    const unsigned char code = static_cast<unsigned char>(*p);
    if (code == '\n') {
      pen = m_lastX;
      lineY += lineHeight;
    } else if (code == '\t') {
      // Counted before use because DrawTextA has already taken stop 0 as the starting x; the first
      // tab goes to tabStops[1]. Stops are absolute positions, and past the last one a tab
      // advances by a space.
      ++tab;
      if (tabStops && tab < tabStopCount)
        pen = float(tabStops[tab]);
      else
        pen += GlyphWidth(' ');
    } else if (code >= 32 && quads < m_bufferQuads) {
      const float* c = m_font->GetCoordinates(code);
      const float width = GlyphWidth(code), height = GlyphHeight(code);
      // The half-pixel shift lines texels up with pixel centres. With pen 10 and width 11 the quad
      // spans 9.5 to 20.5 and the next pen is 20.
      const float left = pen - 0.5f, right = pen + width - 0.5f, top = lineY - 0.5f, bottom = lineY + height - 0.5f;
      // Two triangles sharing the diagonal from top left to bottom right, six vertices as the list
      // is drawn without indices.
      const TextVertex corners[6] = {
          {left, bottom, 1, 1, m_lastColour, c[0], c[3]}, {left, top, 1, 1, m_lastColour, c[0], c[1]},
          {right, bottom, 1, 1, m_lastColour, c[2], c[3]}, {right, top, 1, 1, m_lastColour, c[2], c[1]},
          {right, bottom, 1, 1, m_lastColour, c[2], c[3]}, {left, top, 1, 1, m_lastColour, c[0], c[1]}};
      std::memcpy(vertex, corners, sizeof corners);
      vertex += 6;
      ++quads;
      m_triangleCount += 2;
      pen += width - 1;
    }
  }
  // Marks the stored extent as unknown; otherwise the call below would return the old value for
  // the same text without measuring.
  m_extent = {-1, -1};
  m_dirty = false;
  GetTextExtent(m_text.c_str(), &m_extent, false);
  buffer->Unlock();
  return true;
}

HRESULT CD3DText::DrawTextA(float x, float y, DWORD colour, const char* text, const UINT* tabStops, int tabStopCount,
                            DWORD flags) {
  if (!m_font || !m_font->GetDevice() || !text) return platform::E_FAIL;
  if (!*text) return 0;
  // The first tab stop replaces the x passed in.
  if (tabStopCount != 0 && tabStops) x = float(tabStops[0]);
  const bool textChanged = m_text != text;
  if (m_dirty || x != m_lastX || y != m_lastY || colour != m_lastColour || textChanged) {
    const bool resize = m_dirty || textChanged;
    m_text = text;
    m_lastX = x;
    m_lastY = y;
    m_lastColour = colour;
    // A shorter text reuses the existing buffer.
    if (resize && (m_capacity < int(m_text.size()) || !m_vertexBuffer)) {
      const HRESULT created = CreateVertexBuffer();
      if (created != 0) return created;
      m_capacity = int(m_text.size());
    }
    if (!Build(tabStops, tabStopCount)) return platform::E_FAIL;
  }

  Render3D* device = m_font->GetDevice();
  // The capture must precede the apply, or the saved block would hold the font's states in place
  // of the caller's.
  device->CaptureStateBlock(m_font->GetSavedStateBlock());
  device->ApplyStateBlock(m_font->GetDrawingStateBlock());
  // These overrides follow the apply, which would otherwise reset them, and touch only states the
  // saved block also covers.
  if (m_font->GetHeightScale() * m_font->GetTextScale() != 1.0f || (flags & kTextLinearFilter)) {
    device->SetTextureStageState(0, D3DTSS_MINFILTER, 2);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, 2);
  }
  if (flags & kTextMultiply) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, 9);
    device->SetRenderState(D3DRS_DESTBLEND, 3);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) renderer = device;
  renderer->SetVertexShader(kTextFvf);
  renderer->SetStreamSource(m_vertexBuffer, sizeof(TextVertex), 0);
  // A text of nothing but newlines or tabs builds no triangles and skips the draw, yet the states
  // are still restored.
  if (m_triangleCount > 0) renderer->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(m_triangleCount));
  device->ApplyStateBlock(m_font->GetSavedStateBlock());
  return 0;
}
