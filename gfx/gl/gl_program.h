// The fixed-function pipeline as GLSL programs: the states that change the
// code (vertex inputs, lighting and its lights' kinds, colour sources, the
// texture stages, fog, alpha test, shading, a created shader's program in
// place of vertex processing) make a key; each key's program is generated,
// compiled once and kept.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/core/raster/stage_combiner.h"
#include "gfx/core/raster/vertex_layout.h"
#include "gfx/core/raster/vertex_shader_program.h"
#include "gfx/core/ref_state.h"
#include "gfx/gl/gl_api.h"

namespace gfx::gl {

struct ProgramKey {
  std::vector<uint32_t> words;
  bool operator<(const ProgramKey& other) const { return words < other.words; }
  bool operator==(const ProgramKey& other) const { return words == other.words; }
};

// What a draw's program is made from, decoded from the state once per draw.
struct FixedFunction {
  bool pretransformed = false;
  bool hasNormal = false, hasDiffuse = false, hasSpecular = false;
  bool lighting = false;
  std::vector<DWORD> lightTypes;  // the enabled lights in index order, at most kMaxActiveLights
  DWORD diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
  bool specularLighting = false, localViewer = false;
  bool flat = false;
  struct Stage : raster::StageSetup {
    UINT texCoordIndex = 0;
  };
  std::vector<Stage> stages;  // the enabled ones
  bool specularAdd = false;
  bool fog = false, tableFog = false, fogFromW = false, rangeFog = false;
  DWORD fogMode = 0;  // of the table, or of the vertices
  bool vertexFog = false;
  bool alphaTest = false;
  DWORD alphaFunc = 0;
  bool depthBias = false;
  // A created shader's program in place of fixed-function vertex processing
  // (its tokens are part of the key); null for fixed function.
  const raster::VertexShaderProgram* program = nullptr;

  static FixedFunction From(const DeviceState& state, const raster::VertexLayout& layout, const bool* hasTexture,
                            const raster::VertexShaderProgram* program = nullptr);
  ProgramKey Key() const;
};

std::string VertexSource(const FixedFunction& f);
std::string FragmentSource(const FixedFunction& f);

struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> uniforms;
  GLint Uniform(const std::string& name);
};

class ProgramCache {
 public:
  ~ProgramCache();
  // The program of the key; generated and compiled on first use. Null (and
  // the compiler's log in error) when it does not compile.
  Program* Get(const FixedFunction& f, std::string& error);
  // How many programs were built so far.
  size_t BuildCount() const { return builds_; }
  // Forgets every program without deleting (the context they lived in is gone).
  void Abandon();

 private:
  std::map<ProgramKey, std::unique_ptr<Program>> programs_;
  size_t builds_ = 0;
};

}  // namespace gfx::gl
