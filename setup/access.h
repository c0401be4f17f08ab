// The access-list rewriting behind Kindrel's exports.
#pragma once
#include <sys/types.h>

#include <optional>

#include "platform/registry.h"

namespace kindrel {

// Who receives access: a named group, or everyone (the access list's "other"
// entry) when that group does not exist.
struct Trustee {
  bool everyone = false;
  gid_t group = 0;
};

// The group `name` looked up in the local group database; everyone when the
// lookup finds nothing. Empty (with errno set) only when the lookup itself
// fails for a system reason.
std::optional<Trustee> LookUpTrustee(const char* name);

// Rewrites the access list of `path` and, for a folder, of everything below it.
void ApplyUsersAccessToPath(const char* path, const Trustee& trustee);

// Rewrites the key tree of an open key: every key directory with its values
// and lock files.
void ApplyUsersAccessToKey(platform::HKEY key, const Trustee& trustee);

}  // namespace kindrel
