// The server's registration script (see platform/com_registration.h),
// applied under HKEY_CLASSES_ROOT with the module's path for %MODULE%.
#pragma once

namespace lumora {

// Two scripts in the ATL registrar's syntax, one for the control's class and one for its type
// library and interfaces. There, NoRemove keeps a key shared with other components when
// unregistering, ForceRemove clears a key before writing it anew, and val writes a named value
// where a plain assignment sets the key's default. The identifiers must agree across the scripts:
// both program names and the CLSID key carry the same class identifier, and the class and both
// interfaces point to the library registered in the second script, at version 1.0.
inline constexpr const char* kRegistrationScript = R"(
HKCR
{
  Lumora.FELumora.1 = s 'FELumora Class'
  {
    CLSID = s '{3E0CB0E9-76A8-11D5-8881-0002B313F7E9}'
  }
  Lumora.FELumora = s 'FELumora Class'
  {
    CLSID = s '{3E0CB0E9-76A8-11D5-8881-0002B313F7E9}'
    CurVer = s 'Lumora.FELumora.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3E0CB0E9-76A8-11D5-8881-0002B313F7E9} = s 'FELumora Class'
    {
      ProgID = s 'Lumora.FELumora.1'
      VersionIndependentProgID = s 'Lumora.FELumora'
      'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Control'
      'Insertable'
      'ToolboxBitmap32' = s '%MODULE%, 101'
      'MiscStatus' = s '0'
      {
        '1' = s '131473'
      }
      'TypeLib' = s '{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}'
      'Version' = s '1.0'
    }
  }
}
)";

// The type library's registration: its name, version, locale and module, and
// the two dual interfaces it describes.
inline constexpr const char* kTypeLibraryScript = R"(
HKCR
{
  NoRemove TypeLib
  {
    ForceRemove {3E0CB0EB-76A8-11D5-8881-0002B313F7E9}
    {
      '1.0' = s 'Lumora 1.0 Type Library'
      {
        '409'
        {
          'linux64' = s '%MODULE%'
        }
        FLAGS = s '0'
        HELPDIR = s '%MODULEDIR%'
      }
    }
  }
  NoRemove Interface
  {
    ForceRemove {3E0CB0F9-76A8-11D5-8881-0002B313F7E9} = s 'IFELumora'
    {
      TypeLib = s '{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}'
      {
        val Version = s '1.0'
      }
    }
    ForceRemove {E3E74D42-C334-11D5-8883-0002B313F7E9} = s 'IFEBrowserInstance'
    {
      TypeLib = s '{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}'
      {
        val Version = s '1.0'
      }
    }
  }
}
)";

}  // namespace lumora
