// The host program's device dialog (resource 144) as the display's tests
// give it: the lists and buttons the device dialog fills and reads.
#pragma once

namespace testsupport {

inline constexpr const char* kDeviceDialogTemplate =
    "DIALOG Select Device\nCOMBOBOX 1002 Adapter\nCOMBOBOX 1000 Device\nCOMBOBOX 1003 Mode\n"
    "COMBOBOX 1005 Multisample\nCHECKBOX 1016 Windowed\nRADIOBUTTON 1018 Full screen\nCOMBOBOX 1019 Player\n";

}  // namespace testsupport
