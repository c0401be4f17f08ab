// A scope over which a renderer's state changes are recorded: when the
// outermost open scope closes, every render and texture-stage state changed
// through the recording setters is put back to its captured default, last
// change first (fog states excepted). Scopes nest process-wide; they are
// opened and closed on the rendering thread only.
#pragma once
#include "prismor/render3d.h"

class PRISMOR_API StateRestoreC {
 public:
  // The display's current renderer is used when renderer is null and this is
  // the outermost scope. A scope with no renderer records and restores nothing.
  explicit StateRestoreC(Render3D* renderer);
  StateRestoreC();
  // A copy would close a scope it never opened.
  StateRestoreC(const StateRestoreC&) = delete;
  StateRestoreC& operator=(const StateRestoreC& other) {
    m_renderer = other.m_renderer;
    return *this;
  }
  ~StateRestoreC();

 private:
  Render3D* m_renderer;
};
