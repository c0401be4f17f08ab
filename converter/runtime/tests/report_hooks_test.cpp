/*
 * Runs reports and aborts with the message box, the process exit and the console output replaced,
 * so that an abort can be watched from within the test. AbortCode turns the exit into a return
 * value, while the box handler, the hooks and the output append what they receive to global lists,
 * whose order shows the order of the calls. Hooks, switches and the report source are
 * process-wide, so the fixture puts them back after each test. The death test alone lets the
 * process really end, in a child.
 */
#include "converter/runtime/report_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "converter/runtime/critical_sections.h"
#include "converter/runtime/print_channels.h"
#include "formats/archive/big_archive.h"
#include "platform/message_box.h"
#include "platform/process_exit.h"

namespace holtmere::runtime {
namespace {

struct Box {
  std::string text, caption;
  uint32_t type = 0;
};
std::vector<Box> g_boxes;
std::vector<std::string> g_alerts;
std::vector<std::string> g_hookTexts;
// What MessageHook answers: 0 vetoes the box, any other value lets it show.
intptr_t g_veto = 1;
// Must hold a record before an abort runs with LockHook installed.
CriticalSectionRecord* g_lock = nullptr;

void CaptureAlert(int, const char* text) { g_alerts.push_back(text); }
intptr_t PrintHook(const char* text) {
  g_hookTexts.push_back(std::string("print:") + text);
  return 0;
}
// If the inner Abort did not return at once, it would call this hook again without end.
intptr_t MessageHook(const char* text) {
  g_hookTexts.push_back(std::string("message:") + text);
  // A nested abort returns at once.
  Abort("nested");
  return g_veto;
}
// Enters the record itself, because Abort only leaves what the hook hands it.
intptr_t LockHook(const char*) {
  EnterCriticalSection(g_lock);
  return reinterpret_cast<intptr_t>(g_lock);
}
intptr_t CountReport(const char* text) {
  g_hookTexts.push_back(std::string("report:") + text);
  return 5;
}

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_alerts.clear();
    g_hookTexts.clear();
    g_veto = 1;
    // Switches on alert and the console, without which nothing would reach CaptureAlert.
    ResetPrintSwitches();
    previousOutput_ = SetDeviceOutput(kDeviceConsole, CaptureAlert);
  }
  void TearDown() override {
    SetDeviceOutput(kDeviceConsole, previousOutput_);
    // Null puts each slot's default back, so no hook of one test is called in the next.
    for (int slot = 0; slot < kHookCount; ++slot) SetHook(slot, nullptr);
    SetReporting(false);
    SetReportSource(nullptr, 0);
  }
  // Runs an abort that ends in the test's exit seam; answers the code.
  int AbortCode(const char* text) {
    platform::ScopedMessageBoxHandler boxes([](void*, const char* t, const char* c, uint32_t type) {
      g_boxes.push_back({t, c, type});
      return platform::IDOK;
    });
    // Call this on the main thread only: on any other, Abort ends through std::_Exit, which cannot
    // be caught and would end the test program. The exception leaves through Abort, whose guard
    // then clears the aborting flag, so the next abort can run.
    platform::ScopedExitProcessCatcher exits;
    try {
      Abort("%s", text);
    } catch (const platform::ProcessExitRequested& e) {
      return e.code();
    }
    // Reached only if Abort returns; the value differs from kAbortExitCode, so the comparison
    // fails.
    return -1000;
  }
  DeviceOutput previousOutput_ = nullptr;
};

TEST_F(Reports, AbortShowsTheBoxPrintsOnTheAlertChannelAndEndsWithANonZeroCode) {
  EXPECT_EQ(AbortCode("plain"), kAbortExitCode);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "plain");
  EXPECT_EQ(g_boxes[0].caption, "Abort Message");
  EXPECT_EQ(g_boxes[0].type, platform::MB_OKCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL |
                                 platform::MB_SETFOREGROUND);
  EXPECT_TRUE(g_alerts.empty()) << "without a print hook nothing is printed";

  // The file form of the title needs a source and reporting on.
  SetReportSource("road.cpp", 42);
  EXPECT_EQ(AbortCode("x"), kAbortExitCode);
  EXPECT_EQ(g_boxes.back().caption, "Abort Message");
  SetReporting(true);
  SetHook(kPrintHook, PrintHook);
  SetHook(kLockHook, LockHook);
  SetHook(kMessageHook, MessageHook);
  g_lock = GetCriticalSection();
  EXPECT_EQ(AbortCode("disk full"), kAbortExitCode);
  EXPECT_EQ(g_boxes.back().caption, "Abort from file \"road.cpp\", line 42");
  // Three Print calls arrive as three separate texts, the line break among them.
  EXPECT_EQ(g_alerts, (std::vector<std::string>{"Abort from file \"road.cpp\", line 42", "\n", "  disk full"}));
  EXPECT_EQ(g_hookTexts, (std::vector<std::string>{"message:disk full", "print:disk full"}));
  // The lock is recursive, so entering it on this thread would succeed even if Abort had kept it;
  // only another thread can tell.
  std::thread([] {  // the hook's lock was left: another thread can take it
    EnterCriticalSection(g_lock);
    LeaveCriticalSection(g_lock);
  }).join();
  EXPECT_TRUE(ReleaseCriticalSection(g_lock));

  // A message hook that answers 0 vetoes the box; the abort still ends.
  g_veto = 0;
  // The hooks from above are still installed, so only the changed answer keeps the box away.
  const size_t boxes = g_boxes.size();
  EXPECT_EQ(AbortCode("quiet"), kAbortExitCode);
  EXPECT_EQ(g_boxes.size(), boxes);
}

TEST_F(Reports, ReportsReachTheReportHookOnlyWithReportingOn) {
  EXPECT_FALSE(IsHookSet(kReportHook));
  SetHook(kReportHook, CountReport);
  EXPECT_TRUE(IsHookSet(kReportHook));
  // CountReport answers 5, so 0 shows that the hook was not called.
  EXPECT_EQ(Report("%d", 1), 0);
  ReportArchiveMiss("H01.HBF", 0);
  EXPECT_TRUE(g_hookTexts.empty()) << "reporting is off by default";
  SetReporting(true);
  EXPECT_EQ(Report("%d", 2), 5);
  ReportArchiveMiss("H01.HBF", 0);
  ReportArchiveMiss(nullptr, 7);
  EXPECT_EQ(g_hookTexts, (std::vector<std::string>{"report:2", "report:archive member \"H01.HBF\" not found",
                                                   "report:archive member number 7 not found"}));
}

TEST_F(Reports, AnArchiveLookUpMissCallsTheReportHookOnce) {
  // The null answer shows that no reporter was installed before; the test removes its own at the
  // end.
  ASSERT_EQ(formats::SetArchiveMissReporter(ReportArchiveMiss), nullptr);
  SetHook(kReportHook, CountReport);
  SetReporting(true);
  const uint8_t empty[16] = {'B', 'I', 'G', 'F', 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 16};
  int offset = 1, size = 1;
  EXPECT_EQ(formats::BIG_locateentry(empty, sizeof empty, "TEXTURES.FSH", 0, &offset, &size), nullptr);
  EXPECT_EQ(g_hookTexts, (std::vector<std::string>{"report:archive member \"TEXTURES.FSH\" not found"}));
  char names[] = "A.DAT,B.DAT";
  const uint8_t* results[2];
  EXPECT_EQ(formats::BIG_locatemany(empty, sizeof empty, names, results, 2), 2);
  // One miss from the single look-up and one for each of the two listed names make 3.
  EXPECT_EQ(g_hookTexts.size(), 3u);
  EXPECT_STREQ(names, "A.DAT,B.DAT");
  formats::SetArchiveMissReporter(nullptr);
}

TEST(AbortDeathTest, EndsTheProcessWithANonZeroStatus) {
  // This style runs the test program afresh for the child instead of continuing a plain fork,
  // which suits a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Abort("%s %d", "no disk", 3), ::testing::ExitedWithCode(kAbortExitCode), "no disk 3");
  // Takes the other way out of EndProcess: off the main thread the process ends at once, so the
  // join does not return, yet the status must be the same.
  EXPECT_EXIT(std::thread([] { Abort("from a worker"); }).join(), ::testing::ExitedWithCode(kAbortExitCode),
              "from a worker");
}

}  // namespace
}  // namespace holtmere::runtime
