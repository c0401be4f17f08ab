/*
 * Keeps a list of resource modules that join on construction and leave on destruction, and answers
 * lookups by number or text against it. The free functions walk the list from the front and return
 * the first hit, so a module registered earlier hides the same id in a later one. One recursive
 * mutex guards the list and the lookups and additions in the modules' maps. Strings are handed out
 * as copies, binary resources as pointers into the owning module's storage.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct Chain {
  std::recursive_mutex mutex;  // module lookups nest inside chain walks
  std::vector<ResourceModule*> modules;  // in load order
};

// Never destroyed: modules may leave the chain from static destructors that
// run after this library's own.
Chain& TheChain() {
  static Chain* chain = new Chain;
  return *chain;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

ResourceId::ResourceId(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    uint64_t value = 0;
    bool digits = true;
    for (char c : name.substr(1)) {
      // Testing the range before multiplying keeps value far below the 64-bit limit; the test
      // after the loop catches a last digit that went over. "#4294967295" becomes a number,
      // "#4294967296" stays a text, and so does a lone "#".
      if (c < '0' || c > '9' || value > 0xFFFFFFFFu) {
        digits = false;
        break;
      }
      value = value * 10 + uint64_t(c - '0');
    }
    if (digits && value <= 0xFFFFFFFFu) {
      number_ = uint32_t(value);
      return;
    }
  }
  // number_ stays 0 for a text, so equality between two texts rests on the name alone. Folding
  // once here, for ASCII letters only, lets both comparison operators work on plain bytes.
  is_number_ = false;
  name_.reserve(name.size());
  for (char c : name) name_ += Upper(c);
}

bool ResourceId::operator<(const ResourceId& o) const {
  if (is_number_ != o.is_number_) return is_number_;
  if (is_number_) return number_ < o.number_;
  return name_ < o.name_;
}

ResourceModule::ResourceModule(std::string name, const StringTableEntry* strings, size_t count)
    : name_(std::move(name)) {
  // The table is copied before the module joins the chain, so no other thread finds it half filled
  // through a lookup. When an id repeats, emplace keeps the first entry.
  for (size_t i = 0; i < count; ++i) strings_.emplace(strings[i].id, std::string(strings[i].text, strings[i].length));
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  chain.modules.push_back(this);
}

ResourceModule::~ResourceModule() {
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  chain.modules.erase(std::remove(chain.modules.begin(), chain.modules.end(), this), chain.modules.end());
}

bool ResourceModule::AddString(uint32_t id, std::string text) {
  std::lock_guard<std::recursive_mutex> lock(TheChain().mutex);
  return strings_.emplace(id, std::move(text)).second;
}

bool ResourceModule::AddResource(const ResourceId& type, const ResourceId& name, std::vector<uint8_t> data) {
  std::lock_guard<std::recursive_mutex> lock(TheChain().mutex);
  // Map nodes do not move, so pointers handed out by FindResource survive later additions. A taken
  // key leaves the old bytes in place.
  return resources_.emplace(std::make_pair(type, name), std::move(data)).second;
}

std::optional<std::string> ResourceModule::FindString(uint32_t id) const {
  std::lock_guard<std::recursive_mutex> lock(TheChain().mutex);
  auto it = strings_.find(id);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

std::optional<ResourceData> ResourceModule::FindResource(const ResourceId& type, const ResourceId& name) const {
  std::lock_guard<std::recursive_mutex> lock(TheChain().mutex);
  auto it = resources_.find(std::make_pair(type, name));
  if (it == resources_.end()) return std::nullopt;
  return ResourceData{it->second.data(), it->second.size(), this};
}

std::optional<std::string> FindString(uint32_t id) {
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  for (const ResourceModule* m : chain.modules) {
    auto found = m->FindString(id);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<ResourceData> FindResource(const ResourceId& type, const ResourceId& name) {
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  for (const ResourceModule* m : chain.modules) {
    auto found = m->FindResource(type, name);
    if (found) return found;
  }
  return std::nullopt;
}

int LoadString(uint32_t id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  auto text = FindString(id);
  if (!text) {
    buffer[0] = '\0';
    return 0;
  }
  // With size 1 nothing but the terminator is written. A NUL inside the text is copied and counted
  // like any other character.
  size_t n = std::min(text->size(), size_t(size - 1));
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return int(n);
}

const ResourceModule* FindResourceModule(std::string_view name) {
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  for (const ResourceModule* m : chain.modules) {
    const std::string& n = m->name();
    // Lengths must agree first, because std::equal reads as many characters from `name` as n has.
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return Upper(a) == Upper(b); }))
      return m;
  }
  return nullptr;
}

std::vector<std::string> ResourceModuleNames() {
  Chain& chain = TheChain();
  std::lock_guard<std::recursive_mutex> lock(chain.mutex);
  std::vector<std::string> names;
  for (const ResourceModule* m : chain.modules) names.push_back(m->name());
  return names;
}

}  // namespace platform
