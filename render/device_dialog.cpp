// The device choice dialog: adapters, devices, modes, multisample types, the
// windowed box and the player box, over working copies that are written into
// the framework only when the dialog is confirmed with changes.
#include <cstdio>

#include "platform/dialog.h"
#include "prismor/d3d_application.h"

using namespace gfx;
using platform::HRESULT;
using platform::HWND;

namespace {

// The control numbers have to agree with the dialog template, because GetDlgItem finds the boxes
// by them.
constexpr int kDeviceDialogTemplate = 144;
constexpr int kDeviceCombo = 1000;
constexpr int kAdapterCombo = 1002;
constexpr int kModeCombo = 1003;
constexpr int kMultiSampleCombo = 1005;
constexpr int kWindowedCheck = 1016;
constexpr int kFullscreenCheck = 1018;
constexpr int kPlayerCombo = 1019;
constexpr int kMaxMultiSample = 16;

// The choice is held as nested indices: device counts within the adapter and mode within that
// device, so a change of an outer one makes the inner ones stale. The defaulted comparison is how
// OK tells whether anything changed.
struct DialogChoice {
  uint32_t adapter = 0;
  uint32_t device = 0;
  uint32_t mode = 0;
  int32_t windowed = 0;
  D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
  int player = 0;

  bool operator==(const DialogChoice&) const = default;
};

// The dialog's process-wide working state: one dialog at a time.
struct DialogState {
  // Set by WM_INITDIALOG; commands are ignored while it is null.
  CD3DApplication* app = nullptr;
  DialogChoice working;
  DialogChoice initial;
} g_dialog;

// The three lookups build on each other, each checking its own index, so an out-of-range index at
// any level gives null instead of a read past the array.
const AdapterEntry* AdapterOf(const CD3DApplication& app, uint32_t adapter) {
  return adapter < app.m_adapterCount ? &app.m_adapters[adapter] : nullptr;
}

const DeviceEntry* DeviceOf(const CD3DApplication& app, uint32_t adapter, uint32_t device) {
  const AdapterEntry* a = AdapterOf(app, adapter);
  return a && device < a->deviceCount ? &a->devices[device] : nullptr;
}

const ModeEntry* ModeOf(const CD3DApplication& app, const DialogChoice& c) {
  const DeviceEntry* d = DeviceOf(app, c.adapter, c.device);
  return d && c.mode < d->modeCount ? &d->modes[c.mode] : nullptr;
}

// Takes the adapter's current device and that device's current mode and
// windowed flag.
void TakeDevice(const CD3DApplication& app, DialogChoice& c) {
  // With no such device the choice stays as it was. The multisample type is not taken here; Refill
  // checks the old one against the new device.
  if (const DeviceEntry* d = DeviceOf(app, c.adapter, c.device)) {
    c.mode = d->currentMode;
    c.windowed = d->windowed;
  }
}

// Used only for the text in the mode box; a format not listed here is shown as 16.
int BitsOf(D3DFORMAT format) {
  return (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 32 : 16;
}

// The data holds the entry's array index or sample type, so a selection is read back by value and
// does not depend on its position in the box.
void AddItem(HWND combo, const char* text, intptr_t data, bool select) {
  const int index = platform::ComboBoxAddString(combo, text);
  platform::ComboBoxSetItemData(combo, index, data);
  if (select) platform::ComboBoxSetCurSel(combo, index);
}

// Rebuilds every box from the working choice. It runs once at the start and after each command
// that leaves the dialog open, so the lists below a changed adapter or device follow it. It can
// also change the working choice, when the multisample type is no longer available.
void Refill(HWND dialog) {
  CD3DApplication& app = *g_dialog.app;
  DialogChoice& w = g_dialog.working;
  HWND adapters = platform::GetDlgItem(dialog, kAdapterCombo);
  HWND devices = platform::GetDlgItem(dialog, kDeviceCombo);
  HWND modes = platform::GetDlgItem(dialog, kModeCombo);
  HWND multiSamples = platform::GetDlgItem(dialog, kMultiSampleCombo);
  HWND player = platform::GetDlgItem(dialog, kPlayerCombo);
  for (HWND box : {adapters, devices, modes, multiSamples, player}) platform::ComboBoxResetContent(box);

  // The player box holds one entry; the choice is its position.
  AddItem(player, "Greenhollow", 0, true);
  platform::ComboBoxSetCurSel(player, w.player == 1 ? 1 : 0);

  for (uint32_t a = 0; a < app.m_adapterCount; ++a)
    AddItem(adapters, app.m_adapters[a].identifier.Description, a, a == w.adapter);
  if (const AdapterEntry* adapter = AdapterOf(app, w.adapter)) {
    for (uint32_t d = 0; d < adapter->deviceCount; ++d)
      AddItem(devices, adapter->devices[d].description, d, d == w.device);
  }
  const DeviceEntry* device = DeviceOf(app, w.adapter, w.device);
  if (device) {
    for (uint32_t m = 0; m < device->modeCount; ++m) {
      char text[64];
      const ModeEntry& mode = device->modes[m];
      std::snprintf(text, sizeof text, "%ld x %ld x %ld", long(mode.width), long(mode.height),
                    long(BitsOf(mode.format)));
      AddItem(modes, text, m, m == w.mode);
    }
  }

  // Every multisample type the device takes in the format it would run in.
  const AdapterEntry* adapter = AdapterOf(app, w.adapter);
  const ModeEntry* mode = ModeOf(app, w);
  if (adapter && device && app.m_direct3d) {
    // A windowed device must use the desktop's format, while full screen uses the chosen mode's.
    const D3DFORMAT format = w.windowed ? adapter->desktopMode.Format : (mode ? mode->format : D3DFMT_UNKNOWN);
    for (int t = 0; t <= kMaxMultiSample; ++t) {
      // Type 1 is not offered; the list goes from none straight to 2 samples.
      if (t == 1) continue;
      if (app.m_direct3d->CheckDeviceMultiSampleType(w.adapter, device->type, format, w.windowed,
                                                     D3DMULTISAMPLE_TYPE(t)) != D3D_OK)
        continue;
      char text[32];
      if (t == 0)
        std::snprintf(text, sizeof text, "none");
      else
        std::snprintf(text, sizeof text, "%d samples", t);
      // None is selected first as a fallback, and a later match takes over. If the device takes 0,
      // 2 and 4, a working type of 4 ends up selected, while a working type of 8 leaves none
      // selected.
      AddItem(multiSamples, text, t, t == 0 || t == int(w.multiSample));
    }
  }
  // Reads the outcome back, so in the second case the working type becomes none and an unsupported
  // type is not applied. With an empty box the old type stays.
  const int selected = platform::ComboBoxGetCurSel(multiSamples);
  if (selected != platform::CB_ERR)
    w.multiSample = D3DMULTISAMPLE_TYPE(platform::ComboBoxGetItemData(multiSamples, selected));
  // With a single entry there is nothing to choose, so the box is disabled.
  platform::EnableWindow(multiSamples, platform::ComboBoxGetCount(multiSamples) > 1);

  platform::EnableWindow(platform::GetDlgItem(dialog, kWindowedCheck), device && device->canDoWindowed);
  platform::CheckDlgButton(dialog, kWindowedCheck, false);
  platform::CheckDlgButton(dialog, kFullscreenCheck, true);
  platform::EnableWindow(modes, true);
}

// Writes the working choice into the framework.
void Apply(CD3DApplication& app, const DialogChoice& w) {
  // Nothing is written unless both adapter and device exist, so the indexing below stays in range.
  if (!DeviceOf(app, w.adapter, w.device)) return;
  app.m_adapter = w.adapter;
  AdapterEntry& adapter = app.m_adapters[w.adapter];
  adapter.currentDevice = w.device;
  DeviceEntry& device = adapter.devices[w.device];
  // A mode outside the device's list keeps the device's current one.
  if (w.mode < device.modeCount) device.currentMode = w.mode;
  device.windowed = w.windowed;
  device.multiSampleType = w.multiSample;
  app.m_player = w.player == 0 ? 1 : 0;
}

// Callers compare the result with CB_ERR before they use it as an index.
intptr_t SelectedData(HWND dialog, int id) {
  HWND box = platform::GetDlgItem(dialog, id);
  return platform::ComboBoxGetItemData(box, platform::ComboBoxGetCurSel(box));
}

}  // namespace

intptr_t CD3DApplication::DeviceDialogProc(HWND dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // lParam is the application pointer that ChooseDeviceDialog passes to DialogBoxParam, which is
  // how this callback reaches its object.
  if (message == platform::WM_INITDIALOG) {
    g_dialog.app = reinterpret_cast<CD3DApplication*>(lParam);
    if (!g_dialog.app) return 0;
    const CD3DApplication& app = *g_dialog.app;
    DialogChoice c;
    c.adapter = app.m_adapter;
    if (const AdapterEntry* adapter = AdapterOf(app, c.adapter)) c.device = adapter->currentDevice;
    // Needs the adapter and device already chosen, since it looks the mode up through them.
    TakeDevice(app, c);
    if (const DeviceEntry* device = DeviceOf(app, c.adapter, c.device)) c.multiSample = device->multiSampleType;
    c.player = 0;
    g_dialog.working = c;
    // Copied before Refill runs, so a multisample type that Refill replaces counts as a change and
    // OK will write it.
    g_dialog.initial = c;
    Refill(dialog);
    return 1;
  }
  if (message != platform::WM_COMMAND || !g_dialog.app) return 0;

  CD3DApplication& app = *g_dialog.app;
  DialogChoice& w = g_dialog.working;
  w.windowed = platform::IsDlgButtonChecked(dialog, kWindowedCheck);
  const int id = platform::CommandId(wParam);
  if (id == platform::IDOK) {
    if (!(w == g_dialog.initial)) Apply(app, w);
    platform::EndDialog(dialog, platform::IDOK);
    return 1;
  }
  if (id == platform::IDCANCEL) {
    platform::EndDialog(dialog, platform::IDCANCEL);
    return 1;
  }
  // Only a completed selection changes the choice; other notifications just refill the boxes.
  if (platform::CommandNotification(wParam) == platform::CBN_SELENDOK) {
    const intptr_t data = SelectedData(dialog, id);
    switch (id) {
      case kAdapterCombo:
        if (data == platform::CB_ERR) break;
        w.adapter = uint32_t(data);
        // The old device index belongs to the previous adapter, so the new adapter's current
        // device replaces it before TakeDevice reads the mode.
        if (const AdapterEntry* adapter = AdapterOf(app, w.adapter)) w.device = adapter->currentDevice;
        TakeDevice(app, w);
        break;
      case kDeviceCombo:
        if (data == platform::CB_ERR) break;
        w.device = uint32_t(data);
        // The mode index belonged to the previous device and is replaced with this one's current
        // mode.
        TakeDevice(app, w);
        break;
      case kModeCombo:
        if (data != platform::CB_ERR) w.mode = uint32_t(data);
        break;
      case kMultiSampleCombo:
        if (data != platform::CB_ERR) w.multiSample = D3DMULTISAMPLE_TYPE(data);
        break;
      case kPlayerCombo: {
        // One entry: position 1 does not exist, so the choice stays at 0.
        const int position = platform::ComboBoxGetCurSel(platform::GetDlgItem(dialog, kPlayerCombo));
        w.player = position == 1 ? 1 : 0;
        break;
      }
      default: break;
    }
  }
  Refill(dialog);
  return 1;
}

HRESULT CD3DApplication::ChooseDeviceDialog() {
  // The dialog is shown over a window, so full screen is left first; if that fails, the user is
  // warned and no dialog opens. Nothing here switches back afterwards.
  if (!m_windowed && SwitchWindowedMode() != 0) {
    ShowError(kAppErrResetFailed, kErrorWarn);
    return platform::E_FAIL;
  }
  const int result = platform::DialogBoxParam(kDeviceDialogTemplate, nullptr, &CD3DApplication::DeviceDialogProc,
                                              reinterpret_cast<intptr_t>(this));
  // Zero means OK was pressed, whether or not anything changed; any other result is reported as
  // cancelled.
  return result == platform::IDOK ? 0 : kAppErrDialogCancelled;
}
