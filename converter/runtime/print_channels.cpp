/*
 * Routes formatted messages to devices according to switches for channels and devices. The first
 * access through Used sets the defaults and applies the PRINT_CHANNEL and PRINT_DEVICE environment
 * variables; later calls change the same shared state. Print formats a message once if its channel
 * is on, then hands it to the output function of each device that is on.
 */
#include "converter/runtime/print_channels.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "converter/runtime/mono_screen.h"

namespace holtmere::runtime {

namespace {

// The position in each list is the channel or device number, so the order must match the
// constants.
constexpr const char* kChannelNames[kChannelCount] = {
    "all",    "real", "alert", "general", "memory", "connection", "graphics", "file",
    "input",  "system", "3d",  "font",    "codec",  "math",       "zellgl",   "capture"};
constexpr const char* kDeviceNames[kDeviceCount] = {"mono", "console", "debugger"};

void MonoOutput(int, const char* text) { GetMonoScreen().Write(text); }
void ConsoleOutput(int, const char* text) {
  std::fputs(text, stdout);
  // Flushed so that the text shows at once, even when stdout is buffered.
  std::fflush(stdout);
}
void DebuggerOutput(int, const char* text) { std::fputs(text, stderr); }
// Kept apart from the changeable outputs, so that SetDeviceOutput can restore a device's own
// function when given null.
constexpr DeviceOutput kOwnOutputs[kDeviceCount] = {MonoOutput, ConsoleOutput, DebuggerOutput};

struct Switches {
  bool channel[kChannelCount] = {};
  // Marks the channels that the "real" switch turns on or off together.
  bool group[kChannelCount] = {};
  bool device[kDeviceCount] = {};
  DeviceOutput output[kDeviceCount] = {MonoOutput, ConsoleOutput, DebuggerOutput};
};
Switches g_switches;
std::once_flag g_firstUse;

Switches& Used() {
  // ResetPrintSwitches runs inside call_once, so it and the Apply functions it calls use
  // g_switches directly; going through Used there would re-enter the same once_flag and could
  // hang.
  std::call_once(g_firstUse, ResetPrintSwitches);
  return g_switches;
}

bool ValidChannel(int c) { return c >= 0 && c < kChannelCount; }
bool ValidDevice(int d) { return d >= 0 && d < kDeviceCount; }

void SetChannel(Switches& s, int channel, bool on) {
  if (channel == kChannelAll) {
    for (bool& bit : s.channel) bit = on;
  } else if (channel == kChannelReal) {
    for (int c = 0; c < kChannelCount; ++c)
      if (s.group[c]) s.channel[c] = on;
  } else if (ValidChannel(channel)) {
    s.channel[channel] = on;
  }
}

// Splits at commas and blanks; lower-cases; a leading '-' switches off.
template <class Apply>
void ForEachSwitch(const char* value, Apply apply) {
  if (!value) return;
  std::string word;
  // "Mem, -file" yields ("mem", on) and ("file", off). Repeated separators and a lone '-' yield
  // nothing.
  auto flush = [&] {
    if (word.empty()) return;
    const bool off = word[0] == '-';
    const std::string name = off ? word.substr(1) : word;
    if (!name.empty()) apply(name.c_str(), !off);
    word.clear();
  };
  for (const char* p = value; *p; ++p) {
    if (*p == ',' || *p == ' ' || *p == '\t') flush();
    else word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  // The last word has no separator after it.
  flush();
}

}  // namespace

const char* ChannelName(int channel) { return ValidChannel(channel) ? kChannelNames[channel] : ""; }
const char* DeviceName(int device) { return ValidDevice(device) ? kDeviceNames[device] : ""; }

int LongestPrefixMatch(const char* word, const char* const* names, int count) {
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < count; ++i) {
    size_t n = 0;
    while (word[n] && names[i][n] &&
           std::tolower(static_cast<unsigned char>(word[n])) == std::tolower(static_cast<unsigned char>(names[i][n])))
      ++n;
    // The longest shared beginning wins, and the word need not match to its end: "fox" picks
    // "font" (two letters) over "file" (one). The strict comparison gives ties to the earlier
    // name, so "g" means "general". Without a shared first letter the result is -1.
    if (n > bestLength) {
      best = i;
      bestLength = n;
    }
  }
  return best;
}

void EnableChannel(int channel, bool on) { SetChannel(Used(), channel, on); }
bool ChannelEnabled(int channel) { return ValidChannel(channel) && Used().channel[channel]; }

void EnableDevice(int device, bool on) {
  if (ValidDevice(device)) Used().device[device] = on;
}
bool DeviceEnabled(int device) { return ValidDevice(device) && Used().device[device]; }

void ApplyChannelSwitches(const char* value) {
  // Words apply from left to right, so "all,-file" leaves everything on except file.
  ForEachSwitch(value, [](const char* word, bool on) {
    const int channel = LongestPrefixMatch(word, kChannelNames, kChannelCount);
    if (channel >= 0) SetChannel(g_switches, channel, on);
  });
}

void ApplyDeviceSwitches(const char* value) {
  ForEachSwitch(value, [](const char* word, bool on) {
    const int device = LongestPrefixMatch(word, kDeviceNames, kDeviceCount);
    if (device >= 0) g_switches.device[device] = on;
  });
}

void ResetPrintSwitches() {
  Switches& s = g_switches;
  for (int c = 0; c < kChannelCount; ++c) {
    // By default only alerts are on, and alert is also the one channel outside the "real" group.
    s.channel[c] = c == kChannelAlert;
    s.group[c] = c != kChannelAlert;
  }
  for (int d = 0; d < kDeviceCount; ++d) s.device[d] = d == kDeviceConsole;
  // Applied after the defaults, so the environment adds to or overrides them. Output functions set
  // earlier are left in place.
  ApplyChannelSwitches(std::getenv("PRINT_CHANNEL"));
  ApplyDeviceSwitches(std::getenv("PRINT_DEVICE"));
}

DeviceOutput SetDeviceOutput(int device, DeviceOutput output) {
  if (!ValidDevice(device)) return nullptr;
  Switches& s = Used();
  const DeviceOutput before = s.output[device];
  s.output[device] = output ? output : kOwnOutputs[device];
  return before;
}

void Print(int channel, const char* format, ...) {
  // Checked before formatting, so a message on a disabled channel costs little.
  if (!ChannelEnabled(channel)) return;
  char text[256];
  va_list args;
  va_start(args, format);
  // The text is cut to 255 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const Switches& s = Used();
  for (int d = 0; d < kDeviceCount; ++d)
    if (s.device[d]) s.output[d](channel, text);
}

}  // namespace holtmere::runtime
