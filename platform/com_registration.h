// Registration scripts of in-process servers, applied to and removed from the
// registry store.
//
// The script is a tree of keys under a root (HKCR, HKLM or HKCU):
//   HKCR
//   {
//     Some.ProgId = s 'Text'
//     {
//       CLSID = s '{...}'
//     }
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Text'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//         'Programmable'
//       }
//     }
//   }
// A key is a bare word or a quoted name, optionally "= s 'text'" (or
// "= d 'number'") for its default value, optionally followed by a block of
// subkeys and "val Name = s|d '...'" values. "NoRemove" keys are never
// removed themselves; "ForceRemove" keys are replaced whole on registration
// and removed whole on unregistration; other keys are removed once nothing
// is left in them. %NAME% is replaced from the substitutions ("%%" is '%').
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace platform {

using RegistrationSubstitutions = std::map<std::string, std::string>;

// Each returns false with a reason in *error for a script that cannot be
// parsed or a registry write that fails.
bool ApplyRegistrationScript(std::string_view script, const RegistrationSubstitutions& substitutions,
                             std::string* error);
bool RemoveRegistrationScript(std::string_view script, const RegistrationSubstitutions& substitutions,
                              std::string* error);

}  // namespace platform
