// The synthetic predecessor course converted end to end through the
// dialog's presenter (a fake view whose main loop the test pumps), with the
// real texture tool and library builder; and the failures that must leave
// no course registered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "formats/course/header_block.h"
#include "legacyconverter/dialog/converter_presenter.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "testsupport/image_builders.h"
#include "testsupport/predecessor_fixture.h"

namespace {

namespace fs = std::filesystem;
using Sablemoor::ConverterC;
using Sablemoor::ConverterPresenter;
using testsupport::predecessor::ConverterWorld;
using testsupport::predecessor::Options;

// A view that records what it is told; Post queues tasks for Pump, which
// plays the part of the toolkit's main loop on the test's thread.
class FakeView : public Sablemoor::DialogView {
 public:
  void SetListItems(const std::vector<std::string>& items) override { listItems = items; }
  void EnableList(bool) override {}
  void EnableConvert(bool on) override { convertEnabled = on; }
  void EnableClose(bool) override {}
  // Empty texts are dropped, so statuses holds just the messages a user could read, in order, and
  // a test can compare the whole list.
  void SetStatusText(const std::string& text) override {
    if (!text.empty()) statuses.push_back(text);
  }
  void ShowStatus(bool) override {}
  void SetBusyCursor(bool) override {}
  void ShowAbout() override { ++aboutShown; }
  void Close() override { closed = true; }
  // The worker calls this while the test's thread pumps, so the queue is changed under the mutex
  // and the pump is woken for each task.
  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }

  // Runs posted tasks until `done` holds or 20 s pass.
  bool PumpUntil(const std::function<bool()>& done) {
    // One deadline serves the whole pump instead of starting again for each task. It limits the
    // waiting for a task, not the time a task takes to run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before each task, so the pump stops as soon as it holds and leaves
    // later tasks in the queue.
    while (!done()) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is released before the task runs: a task that itself calls Post would otherwise
      // deadlock on this non-recursive mutex, and the worker would be held up.
      lock.unlock();
      task();
    }
    return true;
  }

  std::vector<std::string> listItems, statuses;
  bool convertEnabled = false, closed = false;
  int aboutShown = 0;

 private:
  // Guards tasks_ alone. The recorded fields above need no lock, because the presenter touches
  // them on the test's thread, either directly or in a task run by the pump.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

class Conversion : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, so the presenter's destructor has already joined
  // the worker that uses the converter.
  void TearDown() override { ConverterC::DeleteConverter(); }

  // Lists, selects the first course, presses Convert and runs the loop
  // until the worker has finished.
  void ConvertFirstCourse(ConverterPresenter& presenter, FakeView& view) {
    presenter.OnInitDialog();
    // A failed ASSERT returns from this helper only; the calling test goes on with its own checks.
    ASSERT_FALSE(view.listItems.empty());
    presenter.OnSelectionChanged(0);
    presenter.OnConvert();
    // A successful run closes the view; a failed one leaves it open and enables the list again.
    // IsBusy alone is not enough, since the converter can turn idle before its posted button
    // update has run, and that update is what enables the list and joins the worker.
    ASSERT_TRUE(view.PumpUntil([&] { return view.closed || (!presenter.IsBusy() && presenter.ListEnabled()); }));
  }
};

TEST_F(Conversion, SyntheticCourseConvertsThroughThePresenterAndIsRegistered) {
  ConverterWorld world(DXTEX_PATH, QUARRIN_PATH);
  FakeView view;
  ConverterC& converter = *ConverterC::GetConverter();
  // Declared after the view and so destroyed before it: the destructor waits for the worker, which
  // may still post to the view.
  ConverterPresenter presenter(view, converter);

  // The steps of ConvertFirstCourse are spelled out here so that the button states between them
  // can be checked.
  presenter.OnInitDialog();
  EXPECT_EQ(view.listItems, std::vector<std::string>{"Harrowgate Links"});
  EXPECT_FALSE(view.convertEnabled);
  presenter.OnSelectionChanged(0);
  EXPECT_TRUE(view.convertEnabled);
  presenter.OnConvert();
  EXPECT_FALSE(presenter.CloseEnabled());
  EXPECT_FALSE(presenter.OnCancel());  // Close does nothing while busy
  // Nothing presses Close here. The exit flag set by the worker makes the following button update
  // call OnCancel, which closes the view.
  ASSERT_TRUE(view.PumpUntil([&] { return view.closed; })) << "the dialog did not close after the conversion";

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Converting Library 'Harrowgate'...",
                                                     "Converting Course 'Harrowgate Links'...", "Cleaning up..."}));
  EXPECT_TRUE(world.SawBox("Done converting 'Harrowgate Links'.  Converter will now exit."));
  EXPECT_TRUE(presenter.ExitFlag());

  // The course entry under its own GUID, the course file beside it.
  const std::string course = "Courses\\" + world.Old().courseKey;
  EXPECT_EQ(world.ProductString(course, "Name"), "Harrowgate Links (CNV)");
  const fs::path file = world.ProductString(course, "Filename");
  EXPECT_EQ(file, world.ConvertedFolder() / "Harrow.kqd");
  formats::ContainerFile compiled;
  std::string why;
  ASSERT_TRUE(compiled.Open(file.string(), &why)) << why;
  const formats::CourseHeaderBlock& block = compiled.Block();
  // The id inside the file has to equal the registry key's name, or the entry and the file would
  // describe different courses.
  EXPECT_EQ(CGUIDUtils::StringFromGUID(block.Header().GetId()), world.Old().courseKey);
  EXPECT_STREQ(block.Header().name, "Harrowgate Links (CNV)");
  ASSERT_EQ(block.HoleCount(), 18);
  EXPECT_EQ(int{block.Hole(0)->par}, 3);
  EXPECT_EQ(int{block.Hole(17)->handicap}, 18);
  EXPECT_EQ(block.Tees(4).size(), 1u);
  EXPECT_GT(block.PatchCount(), 0);

  // The library: mapped, registered hidden, built by the library builder.
  const std::vector<std::string> map = world.ProductKeys("Converted Library Map");
  ASSERT_EQ(map, std::vector<std::string>{world.Old().libraryKey});
  // The map's key is the old library's id and this value is the new one, which in turn names the
  // key under Libraries.
  const std::string converted =
      world.ProductString("Converted Library Map\\" + world.Old().libraryKey, "Greenhollow Lib");
  ASSERT_FALSE(converted.empty());
  const std::string library = "Libraries\\" + converted;
  EXPECT_EQ(world.ProductString(library, "Name"), "Harrowgate (CNV)");
  const fs::path libraryFile = world.ProductString(library, "Filename");
  EXPECT_TRUE(fs::is_regular_file(libraryFile)) << libraryFile;
  unsigned char hide[4] = {};
  RegEntry raw(platform::HKEY_LOCAL_MACHINE, (std::string(GetProductKey()) + "\\" + library).c_str());
  ASSERT_EQ(raw.GetValue("Hide", hide, 4), 4u);
  EXPECT_EQ(hide[0], 1);
  // The course names the converted library and the reference library (its
  // replaced texture).
  bool namesConverted = false, namesReference = false;
  // Both flags are gathered over all the used slots, so the test does not depend on which library
  // comes first.
  for (int slot = 0; slot < block.Header().numLibraries; ++slot) {
    const std::string id = CGUIDUtils::StringFromGUID(block.Header().LibraryId(slot));
    namesConverted |= id == converted;
    namesReference |= id == Sablemoor::kReferenceLibraryGuid;
  }
  EXPECT_TRUE(namesConverted);
  EXPECT_TRUE(namesReference);

  // The picture: a 256 x 256 TGA read back by a real decoder. The 300 x 200
  // source is scaled by max(300/255, 200/168) = 1.19...: column x reads
  // source column trunc(x * step), blue = that column * 255 / 299.
  const fs::path picture = world.ProductString(course, "Picture");
  EXPECT_EQ(picture, world.ConvertedFolder() / "Harrow.tga");
  const auto rgba = testsupport::images::OracleRgba(picture);
  ASSERT_TRUE(rgba.has_value()) << "no TGA decoder (python3-pil)";
  // The decoder's text is the width and height, eight characters here, followed by eight hex
  // digits for each pixel in the order red, green, blue, alpha.
  ASSERT_EQ(rgba->substr(0, 8), "256 256 ");
  const std::string pixels = rgba->substr(8);
  // Rows follow one another without a gap: pixel (100, 50) is number 50 * 256 + 100 = 12900 and
  // starts at character 103200.
  auto at = [&](int x, int y) { return pixels.substr(size_t(y * 256 + x) * 8, 8); };
  const float step = std::max(300 * (1.0f / 255), 200 * (1.0f / 168));
  // With a step of 200/168 = 1.1905, column 100 reads source column 119 and row 50 reads source
  // row 59. That gives blue 119 * 255 / 299 = 101 and green 59 * 255 / 199 = 75.
  const int sx = int(100 * step), sy = int(50 * step);
  EXPECT_EQ(at(100, 50), testsupport::images::Hex(0x40, uint8_t(sy * 255 / 199), uint8_t(sx * 255 / 299), 0xFF));
  // Column 255 would read source column 303 of 300, and row 200 below would read source row 238 of
  // 200. Pixels beyond the source stay all zero, alpha included.
  EXPECT_EQ(at(255, 10), "00000000");
  EXPECT_EQ(at(10, 200), "00000000");
}

TEST_F(Conversion, ASecondConversionReusesTheConvertedLibrary) {
  ConverterWorld world(DXTEX_PATH, QUARRIN_PATH);
  // Both rounds share the world's registry and folder, while the view and presenter are new each
  // time, so what carries over is what the first round stored.
  for (int round = 0; round < 2; ++round) {
    FakeView view;
    ConverterPresenter presenter(view, *ConverterC::GetConverter());
    ConvertFirstCourse(presenter, view);
    if (round == 1) {
      // The library message appears in the second round too, so reuse shows only in the key counts
      // below.
      EXPECT_EQ(view.statuses.front(), "Converting Library 'Harrowgate'...");
    }
  }
  EXPECT_EQ(world.ProductKeys("Libraries").size(), 2u);  // the reference library and one converted library
  // The course is registered under its old GUID, so converting it again writes to the same key
  // instead of adding one.
  EXPECT_EQ(world.ProductKeys("Courses").size(), 1u);
}

// One spoiled installation, the button its message boxes are answered with, and the exact text
// expected. The text comes from a function because it contains paths and ids that exist only once
// the world has been built.
struct BadCase {
  const char* name;
  Options options;
  int answer;
  std::string (*expectedBox)(const testsupport::predecessor::Installation&);
};

// WithParamInterface adds just the parameter, because Conversion already brings the
// ::testing::Test base.
class BadPredecessorData : public Conversion, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadPredecessorData, GivesItsMessageAndRegistersNoCourse) {
  const BadCase& c = GetParam();
  ConverterWorld world(DXTEX_PATH, QUARRIN_PATH, c.options);
  world.AnswerBoxesWith(c.answer);
  FakeView view;
  ConverterPresenter presenter(view, *ConverterC::GetConverter());
  ConvertFirstCourse(presenter, view);
  EXPECT_TRUE(world.SawBox(c.expectedBox(world.Old()))) << ::testing::PrintToString(world.Boxes());
  // After a failure the dialog stays open with no exit pending, so the user can pick another
  // course.
  EXPECT_FALSE(view.closed);
  EXPECT_FALSE(presenter.ExitFlag());
  EXPECT_TRUE(world.ProductKeys("Courses").empty());
  EXPECT_EQ(world.ProductKeys("Libraries").size(), 1u);  // the reference library alone
  EXPECT_FALSE(fs::exists(world.ConvertedFolder() / "Harrow.kqd"));
}

// Cutting 40 bytes off the end makes a patch reach past the end of the file, while the header can
// still be read.
Options Truncated() {
  Options o;
  o.truncateCourseBy = 40;
  return o;
}
Options LibraryFileMissing() {
  Options o;
  o.writeLibraryFile = false;
  return o;
}
Options LibraryNotRegistered() {
  Options o;
  o.registerLibrary = false;
  return o;
}
// 33 is the smallest count above the limit of 32.
Options TooManyLibraries() {
  Options o;
  o.librarySlots = 33;
  return o;
}

// The last argument turns each case's name into the test's name, so the names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPredecessorData,
    ::testing::Values(
        BadCase{"TruncatedCourseFile", Truncated(), platform::IDOK,
                [](const auto& old) {
                  return "Can't convert the course file <" + old.courseFile.string() +
                         ">: the course file is truncated: a patch lies beyond its end.";
                }},
        BadCase{"LibraryFileMissing", LibraryFileMissing(), platform::IDCANCEL,
                [](const auto& old) {
                  return "Can't find library <" + old.libraryFile.string() + ">.  Please make sure it's available.";
                }},
        BadCase{"LibraryNotRegistered", LibraryNotRegistered(), platform::IDOK,
                [](const auto& old) {
                  return "Can't convert the course file <" + old.courseFile.string() + ">: the library " +
                         old.libraryKey + " is not installed.";
                }},
        BadCase{"MoreThan32Libraries", TooManyLibraries(), platform::IDOK,
                [](const auto& old) {
                  return "Can't convert the course file <" + old.courseFile.string() +
                         ">: the file uses more than 32 libraries.";
                }}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(Conversion, NoPredecessorCoursesLeavesConvertDisabledAndCloseWorks) {
  // A registry without a predecessor installation, which is what makes the course list empty.
  testsupport::ScopedRegistry registry;
  FakeView view;
  ConverterPresenter presenter(view, *ConverterC::GetConverter());
  presenter.OnInitDialog();
  EXPECT_TRUE(view.listItems.empty());
  EXPECT_FALSE(view.convertEnabled);
  // The low four bits of a system command are ignored, so 19 must open the about box just as 16
  // does.
  presenter.OnSystemCommand(16 | 3);
  EXPECT_EQ(view.aboutShown, 1);
  EXPECT_TRUE(presenter.OnCancel());
  EXPECT_TRUE(view.closed);
}

}  // namespace
