// Debug print channels and print devices. A text printed on an enabled
// channel goes to every enabled device.
//
// On first use every switch is reset, channel 2 ("alert") and device 1
// ("console") are enabled, and the environment variables PRINT_CHANNEL and
// PRINT_DEVICE are applied: each word of the value (split at commas and
// blanks), with a leading '-' to switch off, names the channel (or device)
// whose name shares the longest beginning with it, letter case ignored (the
// first such name on a tie; a word that shares no beginning with any name
// switches nothing). The switches are not guarded: set them before threads
// print.
#pragma once

namespace holtmere::runtime {

constexpr int kChannelCount = 16;
enum PrintChannel {
  kChannelAll = 0,  // Enable: switches every channel
  kChannelReal = 1,  // Enable: switches every channel of the group
  kChannelAlert = 2,
  kChannelGeneral,
  kChannelMemory,
  kChannelConnection,
  kChannelGraphics,
  kChannelFile,
  kChannelInput,
  kChannelSystem,
  kChannel3d,
  kChannelFont,
  kChannelCodec,
  kChannelMath,
  kChannelZellgl,
  kChannelCapture,
};

constexpr int kDeviceCount = 3;
enum PrintDevice { kDeviceMono = 0, kDeviceConsole = 1, kDeviceDebugger = 2 };

const char* ChannelName(int channel);
const char* DeviceName(int device);

// The index of the name among `names` that shares the longest
// case-insensitive beginning with `word`; -1 when none shares any.
int LongestPrefixMatch(const char* word, const char* const* names, int count);

// Channel 0 switches all channels, channel 1 every channel of the group
// (all but "alert"), any other just itself.
void EnableChannel(int channel, bool on);
bool ChannelEnabled(int channel);
void EnableDevice(int device, bool on);
bool DeviceEnabled(int device);

// Applies a PRINT_CHANNEL or PRINT_DEVICE value.
void ApplyChannelSwitches(const char* value);
void ApplyDeviceSwitches(const char* value);
// The first-use set-up: resets every switch, enables "alert" and "console",
// applies the environment variables. Runs by itself on first use; tests call
// it again after changing the environment.
void ResetPrintSwitches();

// A device's output: mono writes to the mono screen, console to standard
// output (flushed), debugger to standard error.
using DeviceOutput = void (*)(int channel, const char* text);
// Replaces a device's output (null restores its own); answers the one before.
DeviceOutput SetDeviceOutput(int device, DeviceOutput output);

// Formats into 256 bytes (longer texts are cut) and passes (channel, text)
// to every enabled device when the channel is enabled.
void Print(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace holtmere::runtime
