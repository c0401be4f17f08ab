/*
 * Checks string lookup by id and the message boxes built from those strings. Lookups run through a
 * chain of loaded modules, so loading or unloading a second library changes which ids are found.
 * Boxes go to a recording handler that answers at once, so nothing is shown and the tests can
 * compare owner, text, caption and flags. The owner window is global state and must be reset by
 * the test that sets it.
 */
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"
#include "platform/message_box.h"

namespace {

struct ShownBox {
  void* owner;
  std::string text;
  std::string caption;
  uint32_t type;
};

// Records every box and answers with `answer`.
class BoxRecorder {
 public:
  // The handler captures this, so the recorder must stay at one address while it is installed.
  explicit BoxRecorder(int answer)
      : scoped_([this, answer](void* owner, const char* text, const char* caption, uint32_t type) {
          boxes.push_back({owner, text, caption, type});
          return answer;
        }) {}
  std::vector<ShownBox> boxes;

 private:
  // Declared after boxes, so the handler is removed before the vector it writes to is destroyed.
  platform::ScopedMessageBoxHandler scoped_;
};

TEST(LanguageStrings, LookupGivesTextOrQuestionMark) {
  std::string s = "old";
  EXPECT_STREQ(GetString(23201, s), "Course Conversion has completed.");
  EXPECT_EQ(s, "Course Conversion has completed.");
  EXPECT_STREQ(GetString(24000, s), "Greenhollow 2003");
  EXPECT_STREQ(GetString(9, s), "?");
  EXPECT_STREQ(GetString(65535, s), "?");

  std::string cat = "abc";
  // CatString appends and returns the new total length: 3 for "abc" plus 4 for "None" is 7.
  EXPECT_EQ(CatString(24090, cat), 7);
  EXPECT_EQ(cat, "abcNone");
  EXPECT_EQ(CatString(9, cat), 8);  // missing id: old length plus one
  EXPECT_EQ(cat, "abcNone?");

  EXPECT_FALSE(HasLargeButtons());
}

TEST(LanguageStrings, TheChainJoinsLanguageAndASecondModule) {
  void* peer = dlopen(PEER_LIBRARY, RTLD_NOW);
  ASSERT_NE(peer, nullptr) << dlerror();
  using LoadFn = int (*)(unsigned, char*, int);
  auto load = reinterpret_cast<LoadFn>(dlsym(peer, "PeerLoadString"));
  ASSERT_NE(load, nullptr);

  // The second module finds Language's converter messages by id...
  char buffer[128];
  const std::vector<std::pair<unsigned, std::string>> converter = {
      {23200, "Course Converter"},
      {23203, "You must have Administrator access to convert a course."},
      {23207, "Greenhollow 2003 not installed."}};
  for (const auto& [id, text] : converter) {
    // The length returned does not count the terminator.
    ASSERT_EQ(load(id, buffer, sizeof buffer), int(text.size())) << id;
    EXPECT_EQ(std::string(buffer), text);
  }
  // ...and Language's lookup finds the second module's strings.
  std::string s;
  EXPECT_STREQ(GetString(31000, s), "only in the peer module");
  // Unloading takes the module's strings out of the chain, so the id that was just found gives a
  // question mark again.
  dlclose(peer);
  EXPECT_STREQ(GetString(31000, s), "?");
}

TEST(LanguageStrings, InstanceIsTheModulesOwnHandle) {
  void* self = GetTxtInstance();
  ASSERT_NE(self, nullptr);
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this cannot bring in a
  // second copy. It still adds a reference, which the dlclose below gives back.
  void* loaded = dlopen("libLanguage.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(self, loaded);
  dlclose(loaded);
}

TEST(LanguageMessageBoxes, DiskReadFailureBoxWithoutOwner) {
  BoxRecorder recorder(platform::IDRETRY);
  // 0x1015 is 0x1000 for system modal, 0x10 for the hand icon and 0x5 for Retry and Cancel.
  EXPECT_EQ(MB(24951u, 24000u, 0x1015), platform::IDRETRY);
  ASSERT_EQ(recorder.boxes.size(), 1u);
  const ShownBox& box = recorder.boxes[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, "Greenhollow 2003");
  EXPECT_EQ(box.text.rfind("Disk Read Failed.  Make sure the drive is inserted", 0), 0u);
  EXPECT_EQ(box.type, platform::MB_RETRYCANCEL | platform::MB_ICONHAND | platform::MB_SYSTEMMODAL);
}

TEST(LanguageMessageBoxes, EveryFormLoadsIdsAndPassesTheAnswerBack) {
  // Only the address matters: it serves as a recognizable owner handle.
  int owner = 0;
  SetMBWindow(&owner);
  // Cancel is the answer even for boxes that have only an OK button, which shows that the
  // handler's result is passed back unchanged.
  BoxRecorder recorder(platform::IDCANCEL);
  EXPECT_EQ(MB(23201u, 23200u, platform::MB_OK), platform::IDCANCEL);
  EXPECT_EQ(MB("plain text", 23200u, platform::MB_OKCANCEL), platform::IDCANCEL);
  EXPECT_EQ(MB(23206u, "plain caption", platform::MB_YESNO), platform::IDCANCEL);
  EXPECT_EQ(MB("text", "caption", platform::MB_RETRYCANCEL), platform::IDCANCEL);
  EXPECT_EQ(MB(9u, 24000u, platform::MB_OK), platform::IDCANCEL);   // missing text id: empty text
  EXPECT_EQ(MB(23201u, 9u, platform::MB_OK), platform::IDCANCEL);   // missing caption id: empty caption
  // The casts choose the overload that takes two strings; null for either one arrives as empty
  // text.
  EXPECT_EQ(MB(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr), 0), platform::IDCANCEL);
  // The owner is a local variable, and its address must not remain in the global setting after
  // this test.
  SetMBWindow(nullptr);

  struct Expected {
    const char* text;
    const char* caption;
    uint32_t type;
  };
  const std::vector<Expected> expected = {
      {"Course Conversion has completed.", "Course Converter", platform::MB_OK},
      {"plain text", "Course Converter", platform::MB_OKCANCEL},
      {"This directory does not contain a valid course.", "plain caption", platform::MB_YESNO},
      {"text", "caption", platform::MB_RETRYCANCEL},
      {"", "Greenhollow 2003", platform::MB_OK},
      {"Course Conversion has completed.", "", platform::MB_OK},
      {"", "", 0},
  };
  // Stops here if the counts differ, since the loop indexes both lists together.
  ASSERT_EQ(recorder.boxes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder.boxes[i].owner, &owner) << i;
    EXPECT_EQ(recorder.boxes[i].text, expected[i].text) << i;
    EXPECT_EQ(recorder.boxes[i].caption, expected[i].caption) << i;
    EXPECT_EQ(recorder.boxes[i].type, expected[i].type) << i;
  }
}

TEST(LanguageMessageBoxes, AboutBoxShowsNameAndNotice) {
  BoxRecorder recorder(platform::IDOK);
  ShowAboutBox("Plotwright 1.0");
  ASSERT_EQ(recorder.boxes.size(), 1u);
  EXPECT_EQ(recorder.boxes[0].text, "Plotwright 1.0\nCopyright 2003.  All rights reserved.");
  EXPECT_EQ(recorder.boxes[0].caption, "Plotwright");
  EXPECT_EQ(recorder.boxes[0].type, platform::MB_OK);
}

}  // namespace
