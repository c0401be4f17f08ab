/*
 * Covers message boxes without a window, the seam around process exit, and conversion between code
 * page 1252 and UTF-8. With no handler installed, a message box writes caption and text to
 * standard error and picks the answer itself; a scoped handler supplies the answer until it goes
 * out of scope. Exit is tested by catching an exception or by letting a child process end, since a
 * real exit would take the test runner with it.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/process_exit.h"

namespace {

TEST(MessageBox, HeadlessAnswersTheDefaultAndWritesToStandardError) {
  struct Case {
    uint32_t type;
    int answer;
  } cases[] = {
      {platform::MB_OK, platform::IDOK},
      {platform::MB_OK | platform::MB_ICONEXCLAMATION, platform::IDOK},
      {platform::MB_OKCANCEL, platform::IDCANCEL},
      {platform::MB_RETRYCANCEL, platform::IDCANCEL},
      {platform::MB_RETRYCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL, platform::IDCANCEL},
      {platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2, platform::IDNO},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int answer = platform::MessageBox(nullptr, "Could not read caf\xE9.", "Greenhollow", c.type);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer) << std::hex << c.type;
    EXPECT_EQ(err, "Greenhollow: Could not read caf\xC3\xA9.\n");
  }
  testing::internal::CaptureStderr();
  // Null text and caption count as empty, which leaves just the separator and the newline.
  EXPECT_EQ(platform::MessageBox(nullptr, nullptr, nullptr, platform::MB_OK), platform::IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}

TEST(MessageBox, InstalledHandlerAnswersAndIsRestored) {
  int calls = 0;
  void* owner_seen = nullptr;
  {
    platform::ScopedMessageBoxHandler answer([&](void* owner, const char* text, const char* caption, uint32_t type) {
      ++calls;
      owner_seen = owner;
      EXPECT_STREQ(text, "text");
      EXPECT_STREQ(caption, "caption");
      // The mask drops the icon and modality bits: 0x1015 leaves 5, the retry/cancel type, so the
      // call below gets IDRETRY.
      return (type & platform::MB_TYPEMASK) == platform::MB_RETRYCANCEL ? platform::IDRETRY : platform::IDOK;
    });
    int window = 0;
    EXPECT_EQ(platform::MessageBox(&window, "text", "caption", 0x1015), platform::IDRETRY);
    EXPECT_EQ(owner_seen, &window);
  }
  EXPECT_EQ(calls, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::MessageBox(nullptr, "t", "c", platform::MB_RETRYCANCEL), platform::IDCANCEL);
  testing::internal::GetCapturedStderr();
}

TEST(ExitProcess, SeamCatchesTheExitCode) {
  platform::ScopedExitProcessCatcher catcher;
  try {
    platform::ExitProcess(-1);
    FAIL() << "ExitProcess returned";
  } catch (const platform::ProcessExitRequested& e) {
    EXPECT_EQ(e.code(), -1);
  }
}

TEST(ExitProcess, DefaultEndsTheProcessWithTheLowByte) {
  // An exit status keeps the low eight bits, so -1 arrives as 255. EXPECT_EXIT runs its statement
  // in a child process, so the handler set below does not leak into other tests.
  EXPECT_EXIT(platform::ExitProcess(-1), testing::ExitedWithCode(255), "");
  // A handler that returns does not keep the process alive.
  EXPECT_EXIT(
      {
        platform::SetExitProcessHandler([](int) {});
        platform::ExitProcess(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(Cp1252, ConvertsBothWays) {
  std::string all;
  // NUL is left out, but the bytes that the code page leaves unassigned, such as 0x81, are in and
  // must survive too.
  for (int b = 1; b < 256; ++b) all += char(b);
  std::string utf8 = platform::Cp1252ToUtf8(all);
  EXPECT_EQ(platform::Utf8ToCp1252(utf8), all);  // every byte round-trips
  EXPECT_EQ(platform::Cp1252ToUtf8("\x80\x93\xFF"), "\xE2\x82\xAC\xE2\x80\x9C\xC3\xBF");
  EXPECT_FALSE(platform::Utf8ToCp1252("\xE2\x98\x83"));  // not in the code page
  EXPECT_FALSE(platform::Utf8ToCp1252("\xC0\xAF"));      // overlong
  EXPECT_FALSE(platform::Utf8ToCp1252("\xE2\x82"));      // cut short
  EXPECT_FALSE(platform::Utf8ToCp1252("\xFF"));
}

}  // namespace
