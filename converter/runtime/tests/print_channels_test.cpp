/*
 * Works the channel and device switches and looks at what reaches an output that records texts
 * instead of writing them. In the fixture Capture stands in for the console, so a text lands in
 * g_printed only when its channel and the console are both enabled. Switches and outputs are
 * process-wide, so the fixture restores them after each test, and a test that changes the
 * environment must call ResetPrintSwitches before the change counts.
 */
#include "converter/runtime/print_channels.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "converter/runtime/mono_screen.h"

namespace holtmere::runtime {
namespace {

std::vector<std::pair<int, std::string>> g_printed;
// Stores a copy of the text, so the record does not depend on the buffer Print formats into.
void Capture(int channel, const char* text) { g_printed.emplace_back(channel, text); }

class PrintChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("PRINT_CHANNEL");
    ::unsetenv("PRINT_DEVICE");
    // Comes after the variables are removed, so that settings from the surrounding environment do
    // not reach the tests.
    ResetPrintSwitches();
    g_printed.clear();
    previous_ = SetDeviceOutput(kDeviceConsole, Capture);
  }
  void TearDown() override {
    SetDeviceOutput(kDeviceConsole, previous_);
    ::unsetenv("PRINT_CHANNEL");
    ::unsetenv("PRINT_DEVICE");
    // With the test's own variables gone, this brings back alert and console for whatever runs
    // next.
    ResetPrintSwitches();
  }
  DeviceOutput previous_ = nullptr;
};

TEST(ChannelNames, LongestCaseInsensitiveBeginningWins) {
  const char* names[kChannelCount];
  for (int i = 0; i < kChannelCount; ++i) names[i] = ChannelName(i);
  EXPECT_STREQ(names[14], "zellgl");
  const struct {
    const char* word;
    int channel;
  } cases[] = {
      {"gr", kChannelGraphics},      {"g", kChannelGeneral},  // a tie goes to the first name
      {"GRAPHICS", kChannelGraphics}, {"co", kChannelConnection}, {"cod", kChannelCodec},
      {"ca", kChannelCapture},        {"generally", kChannelGeneral}, {"3", kChannel3d},
      {"a", kChannelAll},             {"al", kChannelAll},     {"ale", kChannelAlert},
      {"zzz", kChannelZellgl},        {"xyz", -1},             {"", -1},
  };
  // Neither string has to contain the other in full: "zzz" shares just its first letter with
  // "zellgl". "al" ties between channels 0 and 2 and goes to 0, while the third letter of "ale"
  // decides for "alert".
  for (const auto& c : cases) EXPECT_EQ(LongestPrefixMatch(c.word, names, kChannelCount), c.channel) << c.word;
}

TEST_F(PrintChannels, FirstUseEnablesAlertOnTheConsole) {
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(ChannelEnabled(c), c == kChannelAlert) << ChannelName(c);
  EXPECT_FALSE(DeviceEnabled(kDeviceMono));
  EXPECT_TRUE(DeviceEnabled(kDeviceConsole));
  EXPECT_FALSE(DeviceEnabled(kDeviceDebugger));

  Print(kChannelAlert, "%s %d", "disk", 7);
  Print(kChannelFile, "not shown");
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_EQ(g_printed[0], (std::pair<int, std::string>{kChannelAlert, "disk 7"}));

  // Texts are cut to 255 characters.
  Print(kChannelAlert, "%s", std::string(400, 'x').c_str());
  EXPECT_EQ(g_printed.back().second.size(), 255u);
}

// Each step builds on the state left by the one before: all on, the group off, one member on
// again, then all off, which has to reach alert as well.
TEST_F(PrintChannels, AllAndGroupSwitches) {
  EnableChannel(kChannelAll, true);
  for (int c = 0; c < kChannelCount; ++c) EXPECT_TRUE(ChannelEnabled(c));
  EnableChannel(kChannelReal, false);  // the group: everything but alert
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(ChannelEnabled(c), c == kChannelAlert) << ChannelName(c);
  EnableChannel(kChannelMath, true);
  EXPECT_TRUE(ChannelEnabled(kChannelMath));
  EnableChannel(kChannelAll, false);
  EXPECT_FALSE(ChannelEnabled(kChannelAlert));
}

TEST_F(PrintChannels, EnvironmentSwitchesChannelsAndDevices) {
  ::setenv("PRINT_CHANNEL", "GRaph,file  -alert,xyz,mem", 1);
  ::setenv("PRINT_DEVICE", "mono -cons", 1);
  // The reset enables alert and the console first, so "-alert" and "-cons" take effect only
  // because the environment is applied after the defaults. The two blanks in a row must not
  // disturb the words that follow.
  ResetPrintSwitches();
  EXPECT_TRUE(ChannelEnabled(kChannelGraphics));
  EXPECT_TRUE(ChannelEnabled(kChannelFile));
  EXPECT_TRUE(ChannelEnabled(kChannelMemory));
  EXPECT_FALSE(ChannelEnabled(kChannelAlert));
  EXPECT_FALSE(ChannelEnabled(kChannelGeneral)) << "a word that matches nothing switches nothing";
  EXPECT_TRUE(DeviceEnabled(kDeviceMono));
  EXPECT_FALSE(DeviceEnabled(kDeviceConsole));

  ::setenv("PRINT_CHANNEL", "all,-real", 1);
  ::setenv("PRINT_DEVICE", "d", 1);
  // Words act from left to right: "all" switches on 16 channels and "-real" takes the group away,
  // which leaves alert. The other order would leave all 16 on.
  ResetPrintSwitches();
  for (int c = 0; c < kChannelCount; ++c) EXPECT_EQ(ChannelEnabled(c), c == kChannelAlert) << ChannelName(c);
  EXPECT_TRUE(DeviceEnabled(kDeviceDebugger));
}

TEST_F(PrintChannels, TheMonoDeviceWritesToTheMonoScreen) {
  EnableDevice(kDeviceMono, true);
  // The screen is shared, so text and cursor position from earlier printing must go before cells
  // can be checked from the top left.
  GetMonoScreen().Clear();
  Print(kChannelAlert, "mono");
  EXPECT_EQ(GetMonoScreen().Character(0, 0), 'm');
  EXPECT_EQ(GetMonoScreen().Character(3, 0), 'o');
  EXPECT_EQ(g_printed.size(), 1u) << "and the console too";
}

}  // namespace
}  // namespace holtmere::runtime
