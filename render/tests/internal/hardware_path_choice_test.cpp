#include "render/hardware_path_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/core/ref_adapter.h"
#include "outside/utils/registry.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace gfx;

struct FamilyCase {
  DWORD vendor;
  DWORD device;
  bool allowed;
};

TEST(HardwarePathChoice, FamilyTableMatchesInclusiveRangesOfAllowedFamiliesOnly) {
  testsupport::ScopedRegistry registry;
  const FamilyCase cases[] = {
      {0x10DE, 0x0175, true},   // family 64, inside 0x0170-0x0179
      {0x10DE, 0x0170, true},   // lowest end
      {0x10DE, 0x0179, true},   // highest end
      {0x10DE, 0x017A, false},  // just past it
      {0x1002, 0x4C59, true},   // family 69 allows what family 38 lists too
      {0x1002, 0x5159, true},   // family 69 over family 35
      {0x121A, 0x0005, false},  // family 20 is not allowed
      {0x0000, 0x0000, false},  // family 1 is not allowed
      {0x10DE, 0x0020, true},   // family 18, last of the list
      {0x1002, 0x4242, true},   // family 67's second range
      {0x1002, 0x4742, true},   // family 12's first entry
      {0x104A, 0x0010, true},   // family 70
      {0x1002, 0x4755, false},  // family 50
      {0x10DE, 0xFFFFFFFF, false},
      {0xFFFFFFFF, 0x0020, false},
  };
  for (const FamilyCase& c : cases) {
    D3DADAPTER_IDENTIFIER8 id{};
    id.VendorId = c.vendor;
    id.DeviceId = c.device;
    EXPECT_EQ(ReadForceHardwareSetting(&id), c.allowed) << std::hex << c.vendor << ":" << c.device;
  }
}

TEST(HardwarePathChoice, ForceHwValueAllowsEveryAdapterWhateverItsData) {
  testsupport::ScopedRegistry registry;
  D3DADAPTER_IDENTIFIER8 id{};
  id.VendorId = 0x121A;
  id.DeviceId = 0x0005;
  EXPECT_FALSE(ReadForceHardwareSetting(&id));
  const std::string key = std::string(GetProductKey()) + "\\Interface";
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, key.c_str());
  const unsigned char zero[4] = {0, 0, 0, 0};
  ASSERT_TRUE(entry.SetValue("ForceHW", zero, sizeof zero, platform::REG_DWORD));
  EXPECT_TRUE(ReadForceHardwareSetting(&id));
}

TEST(HardwarePathChoice, PreferredAdapterIsVendor10deFrom0x250) {
  const FamilyCase cases[] = {
      {0x10DE, 0x024F, false}, {0x10DE, 0x0250, true}, {0x10DE, 0x0300, true}, {0x1002, 0x0300, false}};
  for (const FamilyCase& c : cases) {
    D3DADAPTER_IDENTIFIER8 id{};
    id.VendorId = c.vendor;
    id.DeviceId = c.device;
    EXPECT_EQ(IsPreferredAdapter(&id), c.allowed) << std::hex << c.device;
  }
  EXPECT_FALSE(IsPreferredAdapter(nullptr));
}

// The HAL's own report of a pixel shader on a pure device decides before the
// adapter identity; without it the identity and the table decide.
TEST(HardwarePathChoice, DecisionOrder) {
  testsupport::ScopedRegistry registry;
  SetRefAdapters({MakeRefAdapter(0x121A, 0x0005, "not in any allowed family")});
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DCAPS8 caps{};
  EXPECT_FALSE(IsHardwarePathAllowed(nullptr, caps));
  EXPECT_FALSE(IsHardwarePathAllowed(d3d, caps));
  caps.MaxPixelShaderValue = 1.0f;
  EXPECT_FALSE(IsHardwarePathAllowed(d3d, caps));  // a shader without a pure device
  caps.DevCaps = D3DDEVCAPS_PUREDEVICE;
  EXPECT_TRUE(IsHardwarePathAllowed(d3d, caps));
  // Caps that could not be read are filled with 0xD4 bytes: a negative float.
  std::memset(&caps, 0xD4, sizeof caps);
  EXPECT_FALSE(IsHardwarePathAllowed(d3d, caps));
  d3d->Release();

  SetRefAdapters({MakeRefAdapter(0x10DE, 0x0175, "allowed family")});
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  EXPECT_TRUE(IsHardwarePathAllowed(d3d, D3DCAPS8{}));
  d3d->Release();

  SetRefAdapters({});
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  EXPECT_FALSE(IsHardwarePathAllowed(d3d, D3DCAPS8{}));  // the identifier query fails
  d3d->Release();
  ResetRefAdapters();
}

}  // namespace
