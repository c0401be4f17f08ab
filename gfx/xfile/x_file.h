// The X-file reader: a set of registered templates and the parse of a file
// (text, binary, or either of them compressed) into data objects whose
// references are resolved by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/xfile/x_object.h"
#include "gfx/xfile/x_templates.h"

namespace gfx::xfile {

// Where a load takes its data from.
inline constexpr uint32_t DXFILELOAD_FROMFILE = 0;
inline constexpr uint32_t DXFILELOAD_FROMMEMORY = 2;

// The memory source of a load: the data and its size in bytes.
struct DXFILELOADMEMORY {
  const void* lpMemory;
  uint32_t dSize;
};

class XFile {
 public:
  // Registers the templates of an X file (its data objects are not kept).
  bool RegisterTemplates(const void* data, size_t size, std::string& error);
  bool RegisterStandardTemplates(std::string& error);
  const XTemplateSet& Templates() const { return m_templates; }

  // Parses a whole file. Templates the file declares hold for the rest of
  // that file only. On failure out keeps the whole top-level objects read
  // before the fault, with their references resolved.
  bool Parse(const void* data, size_t size, XDocument& out, std::string& error) const;
  // source is a path (DXFILELOAD_FROMFILE) or a DXFILELOADMEMORY (DXFILELOAD_FROMMEMORY).
  bool Load(const void* source, uint32_t options, XDocument& out, std::string& error) const;

 private:
  bool ParseInto(const void* data, size_t size, XTemplateSet& templates, XDocument& out, std::string& error) const;
  XTemplateSet m_templates;
};

}  // namespace gfx::xfile
