// The process-wide resource chain. Every module (the program and each shared
// library) that carries resources registers them when it is loaded, through
// a static ResourceModule object, and leaves the chain when it is unloaded.
// A lookup by id searches every registered module in load order.
//
// String tables are text files compiled into their module at build time by
// greenhollow_add_string_table() (cmake/Greenhollow.cmake).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A resource type or name: a number, or a text compared case-insensitively.
// A text of the form "#123" stands for the number 123.
class ResourceId {
 public:
  ResourceId(uint32_t number) : number_(number) {}  // NOLINT: ids convert implicitly
  ResourceId(const char* name) : ResourceId(std::string_view(name ? name : "")) {}
  ResourceId(std::string_view name);

  bool is_number() const { return is_number_; }
  uint32_t number() const { return number_; }
  const std::string& name() const { return name_; }  // upper-cased

  bool operator==(const ResourceId& o) const { return is_number_ == o.is_number_ && number_ == o.number_ && name_ == o.name_; }
  bool operator<(const ResourceId& o) const;

 private:
  bool is_number_ = true;
  uint32_t number_ = 0;
  std::string name_;
};

// Standard resource types.
constexpr uint32_t RT_CURSOR = 1;
constexpr uint32_t RT_MENU = 4;
constexpr uint32_t RT_DIALOG = 5;
constexpr uint32_t RT_STRING = 6;
constexpr uint32_t RT_ACCELERATOR = 9;
constexpr uint32_t RT_RCDATA = 10;
constexpr uint32_t RT_GROUP_CURSOR = 12;

// One entry of a compiled string table (the text may hold NUL bytes).
struct StringTableEntry {
  uint32_t id;
  const char* text;
  size_t length;
};

class ResourceModule;

// A found binary resource: its bytes stay valid while its module is loaded.
struct ResourceData {
  const void* data = nullptr;
  size_t size = 0;
  const ResourceModule* module = nullptr;
};

class ResourceModule {
 public:
  // Joins the end of the chain under `name` (the module's name, e.g. the
  // library's), optionally with a compiled string table.
  explicit ResourceModule(std::string name, const StringTableEntry* strings = nullptr, size_t count = 0);
  // Leaves the chain.
  ~ResourceModule();
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  const std::string& name() const { return name_; }

  // Adds a string or a resource; false when the id is already taken here.
  bool AddString(uint32_t id, std::string text);
  bool AddResource(const ResourceId& type, const ResourceId& name, std::vector<uint8_t> data);

  // Lookups in this module only.
  std::optional<std::string> FindString(uint32_t id) const;
  std::optional<ResourceData> FindResource(const ResourceId& type, const ResourceId& name) const;

 private:
  std::string name_;
  std::map<uint32_t, std::string> strings_;
  std::map<std::pair<ResourceId, ResourceId>, std::vector<uint8_t>> resources_;
};

// Lookups through the whole chain, first registered module first.
std::optional<std::string> FindString(uint32_t id);
std::optional<ResourceData> FindResource(const ResourceId& type, const ResourceId& name);

// Copies string `id` into `buffer` of `size` bytes, truncated to size-1
// characters and NUL-terminated. Returns the number of characters copied
// (without the NUL); 0 when the string does not exist or there is no room.
int LoadString(uint32_t id, char* buffer, int size);

// The first registered module with this name (compared case-insensitively),
// or nullptr.
const ResourceModule* FindResourceModule(std::string_view name);

// Names of the registered modules in chain order.
std::vector<std::string> ResourceModuleNames();

}  // namespace platform
