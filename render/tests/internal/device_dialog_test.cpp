/*
 * Drives the device selection dialog of CD3DApplication without a screen. The fixture installs two
 * reference adapters, has the application enumerate them, then starts a dialog from the template
 * and hands it the application through WM_INITDIALOG. Tests change control state directly and send
 * the matching WM_COMMAND, as a user's clicks would. Choices stay in the dialog until IDOK writes
 * them to the application; IDCANCEL drops them. The last test goes through ChooseDeviceDialog
 * instead, where the template comes from a resource module and a replaceable runner presses the
 * buttons.
 */
#include <gtest/gtest.h>

#include <string>

#include "gfx/core/ref_adapter.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "prismor/d3d_application.h"
#include "testsupport/device_dialog_template.h"

namespace {

using namespace gfx;
using platform::Dialog;
using platform::MakeCommand;

class DeviceDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The adapters must be installed before EnumerateDevices, which builds the application's
    // adapter list from them. The modes are given out of order on purpose, with the 16-bit one
    // last, so the list tests can see the sorting.
    RefAdapter first = MakeRefAdapter(0x10DE, 0x0110, "First adapter");
    first.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}};
    first.multiSampleTypes = {2, 4};
    RefAdapter second = MakeRefAdapter(0x1002, 0x5144, "Second adapter");
    second.modes = {{1280, 1024, 60, D3DFMT_X8R8G8B8}};
    SetRefAdapters({first, second});
    ASSERT_EQ(app_.EnumerateDevices(), 0);
    auto parsed = platform::ParseDialogTemplate(testsupport::kDeviceDialogTemplate);
    ASSERT_TRUE(parsed);
    dialog_.emplace(*parsed, &CD3DApplication::DeviceDialogProc);
    // The dialog gets the application's address as its init parameter, so app_ has to outlive
    // dialog_. Declaring app_ first ensures this, because members are destroyed in reverse order.
    dialog_->Send(platform::WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&app_));
  }
  void TearDown() override {
    app_.ReleaseEnvironment();
    ResetRefAdapters();
  }
  platform::DialogControl& Control(int id) { return *dialog_->Find(id); }
  std::vector<std::string> Texts(int id) {
    std::vector<std::string> texts;
    for (const auto& item : Control(id).items) texts.push_back(item.text);
    return texts;
  }
  // Setting the selection alone notifies nobody. The CBN_SELENDOK message is what makes the dialog
  // procedure take the new position and refill the lists that depend on it.
  void Choose(int id, int position) {
    Control(id).selection = position;
    dialog_->Send(platform::WM_COMMAND, MakeCommand(id, platform::CBN_SELENDOK), 0);
  }

  CD3DApplication app_;
  std::optional<Dialog> dialog_;
};

// The modes come out sorted by size and then by colour depth: 800 x 600 x 16 was added last but is
// listed first, and selection 0 is that mode.
TEST_F(DeviceDialog, ListsTheWorkingChoice) {
  EXPECT_EQ(Texts(1002), (std::vector<std::string>{"First adapter", "Second adapter"}));
  EXPECT_EQ(Control(1002).selection, 0);
  EXPECT_EQ(Texts(1000), (std::vector<std::string>{"HARDWARE", "Software"}));
  EXPECT_EQ(Texts(1003), (std::vector<std::string>{"800 x 600 x 16", "800 x 600 x 32", "1024 x 768 x 32"}));
  EXPECT_EQ(Control(1003).selection, 0);
  EXPECT_TRUE(Control(1003).enabled);
  // The device renders windowed, so the windowed flag is 1 and the desktop
  // format decides: none, 2 and 4 samples.
  EXPECT_EQ(Texts(1005), (std::vector<std::string>{"none", "2 samples", "4 samples"}));
  EXPECT_TRUE(Control(1005).enabled);
  EXPECT_TRUE(Control(1016).enabled);
  EXPECT_FALSE(Control(1016).checked);
  EXPECT_TRUE(Control(1018).checked);
  EXPECT_EQ(Texts(1019), (std::vector<std::string>{"Greenhollow"}));
  EXPECT_EQ(Control(1019).selection, 0);
}

TEST_F(DeviceDialog, ConfirmingWithoutChangesWritesNothing) {
  app_.m_player = 0;
  app_.m_adapters[0].devices[0].windowed = 0;  // the working copy starts unwindowed too
  // The dialog from SetUp was initialised before the flag above changed, so a new one is built and
  // initialised to start from the changed device.
  dialog_.emplace(*platform::ParseDialogTemplate(testsupport::kDeviceDialogTemplate), &CD3DApplication::DeviceDialogProc);
  dialog_->Send(platform::WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&app_));
  dialog_->Send(platform::WM_COMMAND, MakeCommand(platform::IDOK, platform::BN_CLICKED), 0);
  EXPECT_TRUE(dialog_->ended());
  EXPECT_EQ(dialog_->result(), platform::IDOK);
  EXPECT_EQ(app_.m_player, 0);  // kept: nothing was written
}

// Going to the second adapter and back refills the device and mode lists, so the later choices
// apply to the first adapter. Position 2 means 1024 x 768 x 32 in the mode list, stored as
// currentMode 2, but 4 samples in the list none, 2, 4, stored as the sample count itself.
TEST_F(DeviceDialog, ChoicesAreWrittenOnConfirm) {
  Choose(1002, 1);  // the second adapter: its devices and modes are listed
  EXPECT_EQ(Texts(1003), (std::vector<std::string>{"1280 x 1024 x 32"}));
  Choose(1002, 0);
  Choose(1000, 1);  // the software device
  Choose(1003, 2);  // 1024 x 768
  Control(1016).checked = true;
  Choose(1005, 2);  // 4 samples
  dialog_->Send(platform::WM_COMMAND, MakeCommand(platform::IDOK, platform::BN_CLICKED), 0);
  ASSERT_TRUE(dialog_->ended());
  EXPECT_EQ(app_.m_adapter, 0u);
  EXPECT_EQ(app_.m_adapters[0].currentDevice, 1u);
  const DeviceEntry& device = app_.m_adapters[0].devices[1];
  EXPECT_EQ(device.currentMode, 2u);
  EXPECT_EQ(device.multiSampleType, D3DMULTISAMPLE_TYPE(4));
  EXPECT_EQ(app_.m_player, 1);
}

// The mode choice reaches the dialog before the cancel, so currentMode staying 0 shows that the
// choice lived only in the dialog.
TEST_F(DeviceDialog, CancelEndsWithTwoAndWritesNothing) {
  Choose(1003, 2);
  dialog_->Send(platform::WM_COMMAND, MakeCommand(platform::IDCANCEL, platform::BN_CLICKED), 0);
  EXPECT_TRUE(dialog_->ended());
  EXPECT_EQ(dialog_->result(), platform::IDCANCEL);
  EXPECT_EQ(app_.m_adapters[0].devices[0].currentMode, 0u);
}

// Through the resource chain: the template is the host's; the headless
// runner presses OK, a missing template fails the dialog.
TEST_F(DeviceDialog, ChooseDeviceDialogThroughTheResourceChain) {
  app_.m_windowed = 1;
  EXPECT_EQ(app_.ChooseDeviceDialog(), kAppErrDialogCancelled);  // no template 144 anywhere
  // The module is never passed to the application: its existence puts it in the resource chain, so
  // it must stay alive until the last ChooseDeviceDialog call.
  platform::ResourceModule host("host program");
  const std::string text(testsupport::kDeviceDialogTemplate);
  ASSERT_TRUE(host.AddResource(platform::RT_DIALOG, 144, std::vector<uint8_t>(text.begin(), text.end())));
  platform::SetDialogRunner(platform::HeadlessDialogRunner);
  EXPECT_EQ(app_.ChooseDeviceDialog(), 0);
  // A cancelled dialog gives the same error code as the missing template above, although this
  // runner reports that it ran.
  platform::SetDialogRunner([](Dialog& d) {
    d.Send(platform::WM_COMMAND, MakeCommand(platform::IDCANCEL, platform::BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(app_.ChooseDeviceDialog(), kAppErrDialogCancelled);
  // The runner is shared by the whole process, so it is cleared to keep this lambda out of later
  // tests.
  platform::SetDialogRunner(nullptr);
}

}  // namespace
