// The hardware path decision: the HAL device's own report, a registry
// override, then the table of adapter families known to draw correctly.
#include "render/hardware_path_choice.h"

#include <array>
#include <string>
#include <vector>

#include "outside/utils/registry.h"

namespace {

using gfx::D3DADAPTER_IDENTIFIER8;

// A family's number must be one more than its row's index, because the lookup goes by position and
// does not read the number. Inserting a row in the middle would shift each family after it.
struct AdapterFamily {
  int number;
  std::vector<AdapterIdRange> ranges;
};

// Every family, numbered 1 to 73, with its PCI id ranges. Families that are
// not in the allowed list below are kept for the record and never consulted.
const std::vector<AdapterFamily>& AdapterFamilyTable() {
  // Built on the first call and kept from then on. Ranges may repeat between families: family 69
  // holds the ranges of 35 and 38, so those adapters are allowed through 69 although 35 and 38 are
  // not in the allowed list.
  static const std::vector<AdapterFamily> table = {
    {1, {{0x0000, 0x0000, 0x0000}}},
    {2, {{0x121A, 0x0002, 0x0002}}},
    {3, {{0x121A, 0x0003, 0x0003}}},
    {4, {{0x121A, 0x0001, 0x0001}}},
    {5, {{0x1142, 0x643D, 0x643D}, {0x121A, 0x8626, 0x8626}, {0x10D9, 0x8626, 0x8626}}},
    {6, {{0x102B, 0x0521, 0x0521}}},
    {7, {{0x12D2, 0x0018, 0x0019}}},
    {8, {{0x8086, 0x7800, 0x7800}, {0x003D, 0x00D1, 0x00D1}}},
    {9, {{0x1033, 0x002A, 0x002A}, {0x1033, 0x0046, 0x0046}}},
    {10, {{0x1163, 0x2000, 0x2000}}},
    {11, {{0x110B, 0x0004, 0x0004}}},
    {12, {{0x1002, 0x4742, 0x4742}, {0x1002, 0x4744, 0x4744}, {0x1002, 0x4749, 0x4749}, {0x1002, 0x4750, 0x4750}}},
    {13, {{0x104C, 0x3D07, 0x3D07}, {0x3D3D, 0x0009, 0x0009}}},
    {14, {{0x5333, 0x8A20, 0x8A21}}},
    {15, {{0x5333, 0x883D, 0x883D}}},
    {16, {{0x5333, 0x8A01, 0x8A01}}},
    {17, {{0x5333, 0x5631, 0x5631}}},
    {18, {{0x10DE, 0x0020, 0x0020}}},
    {19, {{0x1039, 0x6326, 0x6326}}},
    {20, {{0x121A, 0x0004, 0x0006}}},
    {21, {{0x10DE, 0x0028, 0x0028}, {0x10DE, 0x002A, 0x002B}, {0x10DE, 0x002E, 0x002F}}},
    {22, {{0x5333, 0x8A22, 0x8A22}}},
    {23, {{0x102B, 0x0525, 0x0525}}},
    {24, {{0x102B, 0x0510, 0x051F}}},
    {25, {{0x1002, 0x4754, 0x4754}}},
    {26, {{0x10DE, 0x0100, 0x0100}}},
    {27, {{0x1033, 0x0067, 0x0067}}},
    {28, {{0x5333, 0x9102, 0x9102}}},
    {29, {{0x1013, 0x00D4, 0x00D4}}},
    {30, {{0x5333, 0x8904, 0x8904}}},
    {31, {{0x10DE, 0x0150, 0x0151}}},
    {32, {{0x8086, 0x7125, 0x7125}}},
    {33, {{0x121A, 0x0009, 0x0009}, {0x121A, 0x000B, 0x000B}}},
    {34, {{0x1002, 0x5144, 0x5147}}},
    {35, {{0x1002, 0x5159, 0x515A}}},
    {36, {{0x1002, 0x5041, 0x5046}}},
    {37, {{0x1002, 0x5047, 0x5058}}},
    {38, {{0x1002, 0x4C59, 0x4C5A}}},
    {39, {{0x1002, 0x4D46, 0x4D46}, {0x1002, 0x4D4C, 0x4D4C}}},
    {40, {{0x1002, 0x4C45, 0x4C46}}},
    {41, {{0x1002, 0x4C4D, 0x4C4D}, {0x1002, 0x4C52, 0x4C52}}},
    {42, {{0x1002, 0x5245, 0x5246}, {0x1002, 0x534B, 0x534E}}},
    {43, {{0x1002, 0x524B, 0x524C}, {0x1002, 0x5345, 0x5347}}},
    {44, {{0x1002, 0x4C42, 0x4C42}, {0x1002, 0x4C49, 0x4C49}, {0x1002, 0x4C50, 0x4C50}}},
    {45, {{0x1002, 0x4C47, 0x4C47}}},
    {46, {{0x1002, 0x474D, 0x474D}, {0x1002, 0x474F, 0x474F}, {0x1002, 0x4752, 0x4752}}},
    {47, {{0x1002, 0x474E, 0x474E}}},
    {48, {{0x1002, 0x4757, 0x4757}, {0x1002, 0x4759, 0x475A}}},
    {49, {{0x1002, 0x4756, 0x4756}, {0x1002, 0x5656, 0x5656}}},
    {50, {{0x1002, 0x4755, 0x4755}}},
    {51, {{0x105D, 0x5348, 0x5348}}},
    {52, {{0x10DE, 0x0029, 0x0029}}},
    {53, {{0x10DE, 0x002C, 0x002C}}},
    {54, {{0x10DE, 0x002D, 0x002D}}},
    {55, {{0x10DE, 0x00A0, 0x00A0}}},
    {56, {{0x10DE, 0x0101, 0x0101}}},
    {57, {{0x10DE, 0x0103, 0x0103}}},
    {58, {{0x10DE, 0x0110, 0x0111}}},
    {59, {{0x10DE, 0x0113, 0x0113}}},
    {60, {{0x10DE, 0x0152, 0x0152}}},
    {61, {{0x10DE, 0x0153, 0x0153}}},
    {62, {{0x10DE, 0x0200, 0x0202}}},
    {63, {{0x10DE, 0x01A0, 0x01A0}}},
    {64, {{0x10DE, 0x0170, 0x0179}}},
    {65, {{0x10DE, 0x0250, 0x0250}}},
    {66, {{0x10DE, 0x0112, 0x0112}}},
    {67, {{0x1002, 0x514C, 0x514F}, {0x1002, 0x4242, 0x4242}}},
    {68, {{0x1002, 0x5157, 0x5157}, {0x1002, 0x4C57, 0x4C58}}},
    {69, {{0x1002, 0x5159, 0x515A}, {0x1002, 0x4C59, 0x4C5A}}},
    {70, {{0x104A, 0x0010, 0x0010}}},
    {71, {{0x1002, 0x5446, 0x5446}}},
    {72, {{0x1002, 0x544C, 0x544C}}},
    {73, {{0x1002, 0x5452, 0x5452}}},
  };
  return table;
}

// The families allowed the hardware path, in the order they are tried.
constexpr std::array<int, 37> kAllowedFamilies = {21, 26, 31, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
                                                  62, 63, 64, 65, 66, 34, 67, 68, 69, 70, 12, 25, 36,
                                                  37, 42, 43, 44, 45, 46, 47, 71, 72, 73, 18};

constexpr uint32_t kPreferredVendor = 0x10DE;
// Inclusive: 0x250 passes and 0x24F does not. This test is separate from the table: vendor 0x10DE
// with device 0x0201 is allowed through family 62 yet is not preferred.
constexpr uint32_t kPreferredLowestDevice = 0x250;

}  // namespace

// The first matching range ends the search, so the order of families affects the work done and not
// the answer. Vendor 0x10DE with device 0x002A matches the second range of family 21, the first
// family tried; device 0x0020 is found only in family 18, the last; device 0x0300 matches nothing
// and gives false.
bool IsAdapterInAllowedFamily(uint32_t vendorId, uint32_t deviceId) {
  const auto& table = AdapterFamilyTable();
  for (int family : kAllowedFamilies) {
    // Numbers start at 1, so family 21 is row 20. The index is not checked, so each number in the
    // allowed list must have a row in the table.
    for (const AdapterIdRange& range : table[family - 1].ranges) {
      if (range.vendor == vendorId && range.lowestDevice <= deviceId && deviceId <= range.highestDevice) return true;
    }
  }
  return false;
}

bool ReadForceHardwareSetting(const D3DADAPTER_IDENTIFIER8* identifier) {
  // Kept in a named string so that the pointer handed to the entry stays valid for the entry's
  // whole life.
  const std::string interfaceKey = std::string(GetProductKey()) + "\\Interface";
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, interfaceKey.c_str());
  unsigned char value[4] = {};
  // Any readable value switches the table off; its data means nothing.
  if (entry.GetValue("ForceHW", value, sizeof value) != 0) return true;
  // Tested after the override, so a null identifier still gives true when the registry value is
  // present.
  if (!identifier) return false;
  return IsAdapterInAllowedFamily(identifier->VendorId, identifier->DeviceId);
}

bool IsPreferredAdapter(const D3DADAPTER_IDENTIFIER8* identifier) {
  return identifier && identifier->VendorId == kPreferredVendor && identifier->DeviceId >= kPreferredLowestDevice;
}

bool IsHardwarePathAllowed(gfx::IDirect3D8* direct3d, const gfx::D3DCAPS8& halCaps) {
  if (!direct3d) return false;
  // Both capabilities are needed. When they are present neither the registry nor the adapter's
  // identity is consulted; a pixel shader without a pure device falls through to the checks below.
  if (halCaps.MaxPixelShaderValue > 0.0f && (halCaps.DevCaps & gfx::D3DDEVCAPS_PUREDEVICE) != 0) return true;
  D3DADAPTER_IDENTIFIER8 identifier{};
  // An adapter that cannot be identified is refused before the registry is read, so the override
  // does not help there. The flag skips the lookup of the driver's WHQL date, which can be slow
  // and is not used here.
  if (direct3d->GetAdapterIdentifier(0, gfx::D3DENUM_NO_WHQL_LEVEL, &identifier) != gfx::D3D_OK) return false;
  return ReadForceHardwareSetting(&identifier);
}
