// The report hooks and the abort box.
//
// Eight process-wide hook slots. The report hook defaults to the abort box;
// the other seven default to a function that answers 0, and a slot holding
// its default counts as not set. The reporting switch (off) decides whether
// reports reach the report hook at all; nothing in the conversion program
// switches it on.
#pragma once

#include <cstdint>

namespace holtmere::runtime {

using ReportHook = intptr_t (*)(const char* text);

constexpr int kHookCount = 8;
enum HookSlot {
  kReportHook = 0,   // a report: the abort box unless replaced
  kMessageHook = 1,  // before the box; answering 0 vetoes the box
  kPrintHook = 2,    // after the box, when set: the texts go to channel 2 first
  kLockHook = 3,     // before the box, when set: answers a critical-section record it entered, which is left after
  // Slots 4 to 7 are carried for the outside code that may set them; this
  // program calls none of them.
};

// Installs a hook; null puts the slot's default back. Answers the hook before.
ReportHook SetHook(int slot, ReportHook hook);
ReportHook GetHook(int slot);
bool IsHookSet(int slot);

void SetReporting(bool on);
bool ReportingEnabled();
// The source place named in the abort box's title (null path: none).
void SetReportSource(const char* path, int line);

// Formats a report and, when reporting is on, hands it to the report hook.
// Answers the hook's answer (0 when reporting is off).
intptr_t Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A look-up in a texture or hole archive that found nothing: a report.
void ReportArchiveMiss(const char* name, int index);

// The status the process ends with after an abort: not 0, which would
// report success.
constexpr int kAbortExitCode = 3;

// The abort box. Once at a time: a call made while another runs returns at
// once. Formats the text; a set message hook may veto the box. The title is
// "Abort from file \"%s\", line %d" when a source is set and reporting is
// on, else "Abort Message". Shows a system-modal, foreground OK/Cancel box
// with the error icon; when the print hook is set, the title, "\n" and
// "  %s" of the text are printed on channel 2 and the hook is called. Then
// the process ends with kAbortExitCode: through the normal exit on the main
// thread, at once on any other.
void Abort(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace holtmere::runtime
