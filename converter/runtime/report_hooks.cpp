/*
 * Turns reports and aborts into text and sends them through one process-wide table of hook slots.
 * Report calls the report slot, whose default leads into Abort, so with reporting on and no
 * replacement hook a report ends the process. Abort asks the message hook about the box, lets the
 * lock hook enter its record, shows the box, prints, leaves the record and ends the process. Only
 * the flag that keeps aborts from overlapping is atomic; the slots and the report source are plain
 * shared data.
 */
#include "converter/runtime/report_hooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/runtime/critical_sections.h"
#include "converter/runtime/print_channels.h"
#include "converter/runtime/threads.h"
#include "platform/message_box.h"
#include "platform/process_exit.h"

namespace holtmere::runtime {

namespace {

constexpr size_t kTextBytes = 1024;

intptr_t AnswerZero(const char*) { return 0; }
intptr_t AbortBox(const char* text) {
  Abort("%s", text);
  return 0;
}

// Must agree with the initial values in Hooks: IsHookSet compares against this answer, so a slot
// that starts with anything else would count as set.
ReportHook DefaultHook(int slot) { return slot == kReportHook ? AbortBox : AnswerZero; }

struct Hooks {
  ReportHook slots[kHookCount] = {AbortBox,   AnswerZero, AnswerZero, AnswerZero,
                                  AnswerZero, AnswerZero, AnswerZero, AnswerZero};
  bool reporting = false;
  std::string sourcePath;
  bool sourceSet = false;
  int sourceLine = 0;
};
Hooks g_hooks;
std::atomic<bool> g_aborting{false};

bool ValidSlot(int slot) { return slot >= 0 && slot < kHookCount; }

// Cuts the text to 1023 characters plus the closing zero.
std::string FormatV(const char* format, va_list args) {
  char text[kTextBytes];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

[[noreturn]] void EndProcess() {
  if (IsMainThread()) platform::ExitProcess(kAbortExitCode);
  // std::_Exit runs no exit handlers and need not flush streams, so buffered output would be lost
  // without this call.
  std::fflush(nullptr);
  std::_Exit(kAbortExitCode);
}

}  // namespace

ReportHook SetHook(int slot, ReportHook hook) {
  if (!ValidSlot(slot)) return nullptr;
  const ReportHook before = g_hooks.slots[slot];
  g_hooks.slots[slot] = hook ? hook : DefaultHook(slot);
  return before;
}

ReportHook GetHook(int slot) { return ValidSlot(slot) ? g_hooks.slots[slot] : nullptr; }
bool IsHookSet(int slot) { return ValidSlot(slot) && g_hooks.slots[slot] != DefaultHook(slot); }

void SetReporting(bool on) { g_hooks.reporting = on; }
bool ReportingEnabled() { return g_hooks.reporting; }

void SetReportSource(const char* path, int line) {
  g_hooks.sourceSet = path != nullptr;
  // A std::string must not be assigned from null.
  g_hooks.sourcePath = path ? path : "";
  g_hooks.sourceLine = line;
}

intptr_t Report(const char* format, ...) {
  if (!g_hooks.reporting) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  return g_hooks.slots[kReportHook](text.c_str());
}

void ReportArchiveMiss(const char* name, int index) {
  if (!g_hooks.reporting) return;
  SetReportSource(__FILE__, __LINE__);
  if (name) Report("archive member \"%s\" not found", name);
  else Report("archive member number %d not found", index);
}

void Abort(const char* format, ...) {
  bool idle = false;
  // Succeeds only for the change from false to true, so a second thread, or a hook that calls
  // Abort again, leaves here without waiting.
  if (!g_aborting.compare_exchange_strong(idle, true)) return;
  // Cleared again only when the process does not end (a test's exit seam).
  struct Done {
    ~Done() { g_aborting = false; }
  } done;

  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);

  // An unset slot holds AnswerZero, whose 0 would read as a veto, so the set test comes first.
  const bool showBox = !IsHookSet(kMessageHook) || g_hooks.slots[kMessageHook](text.c_str()) != 0;
  char title[kTextBytes];
  if (g_hooks.sourceSet && g_hooks.reporting)
    std::snprintf(title, sizeof title, "Abort from file \"%s\", line %d", g_hooks.sourcePath.c_str(),
                  g_hooks.sourceLine);
  else
    std::snprintf(title, sizeof title, "Abort Message");

  // Stays null without a lock hook or when the hook answers 0; otherwise the record is held across
  // the box and the printing.
  CriticalSectionRecord* lock = nullptr;
  if (IsHookSet(kLockHook)) lock = reinterpret_cast<CriticalSectionRecord*>(g_hooks.slots[kLockHook](text.c_str()));
  if (showBox)
    platform::MessageBox(nullptr, text.c_str(), title,
                         platform::MB_OKCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL |
                             platform::MB_SETFOREGROUND);
  if (IsHookSet(kPrintHook)) {
    Print(kChannelAlert, "%s", title);
    Print(kChannelAlert, "\n");
    Print(kChannelAlert, "  %s", text.c_str());
    g_hooks.slots[kPrintHook](text.c_str());
  }
  if (lock) LeaveCriticalSection(lock);
  EndProcess();
}

}  // namespace holtmere::runtime
