/*
 * Answers name and id lookups for IDispatch objects from a table of members, and makes calls by
 * name from the caller's side. A name is first turned into an id, and the id then selects what
 * Invoke runs. Invoke's arguments lie last first, so one helper counts back from the end and the
 * other reverses the list before the call.
 */
#include "platform/dispatch_table.h"

#include <string>
#include <vector>

namespace platform {
namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const char* ascii, const OLECHAR* name) {
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (!name[i] || Lower(static_cast<char16_t>(ascii[i])) != Lower(name[i])) return false;
  // The other name must end here too, or "Item" would match "Items".
  return name[i] == 0;
}

}  // namespace

HRESULT DispatchIdsOfNames(std::span<const DispatchMember> table, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  for (const DispatchMember& member : table) {
    if (SameName(member.name, names[0])) {
      ids[0] = member.id;
      // With extra names the call fails, yet ids[0] already holds the member's id.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

const DispatchMember* FindDispatchMember(std::span<const DispatchMember> table, DISPID id) {
  for (const DispatchMember& member : table)
    if (member.id == id) return &member;
  return nullptr;
}

const VARIANT* DispatchArgument(const DISPPARAMS* params, UINT index) {
  if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
  // With cArgs 3, index 0 reads rgvarg[2] and index 2 reads rgvarg[0].
  return &params->rgvarg[params->cArgs - 1 - index];
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<const VARIANT> arguments,
                     VARIANT* result) {
  if (!object) return E_POINTER;
  // A string_view is neither writable nor surely NUL-terminated; this copy is both.
  std::u16string text(name);
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, result, nullptr, nullptr);
}

}  // namespace platform
