// IDispatch helpers: the name-to-dispatch-id table that an interface
// definition gives, and access to Invoke's arguments in declared order.
#pragma once
#include <span>

#include "platform/com.h"
#include "platform/variant.h"

namespace platform {

struct DispatchMember {
  const char* name;
  DISPID id;
  WORD kind;  // DISPATCH_METHOD or DISPATCH_PROPERTYGET (or both)
};

// GetIDsOfNames over a table: names match case-insensitively (ASCII). The
// first name is the member; further names (named arguments) are unknown.
HRESULT DispatchIdsOfNames(std::span<const DispatchMember> table, LPOLESTR* names, UINT count, DISPID* ids);

// The table entry of an id, or nullptr.
const DispatchMember* FindDispatchMember(std::span<const DispatchMember> table, DISPID id);

// Argument `index` (0 = the first declared) of an Invoke call, or nullptr
// when the caller passed fewer. Arguments are stored last first.
const VARIANT* DispatchArgument(const DISPPARAMS* params, UINT index);

// Calls `name` on `object` by name with arguments given first to last.
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<const VARIANT> arguments,
                     VARIANT* result);

}  // namespace platform
