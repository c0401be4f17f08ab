// The real GTK message box on a virtual X server, answered from a GTK timer
// in this process.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "language/language.h"
#include "platform/message_box.h"
#include "testsupport/virtual_display.h"

namespace {

using testsupport::VirtualDisplay;

// What the timer saw of the box it answered.
struct Seen {
  int answer = 0;
  bool found = false;
  std::string title;
  std::string text;
  GtkMessageType messageType = GTK_MESSAGE_OTHER;
  std::vector<int> buttons;  // answers that have a button, in increasing order
  int defaultAnswer = 0;
  std::thread::id thread;  // the thread that ran the box
};

gboolean AnswerBox(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (!dialog) return G_SOURCE_CONTINUE;

  seen->found = true;
  seen->thread = std::this_thread::get_id();
  seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, "message-type", &seen->messageType, nullptr);
  seen->text = text ? text : "";
  g_free(text);
  for (int answer = 1; answer <= 11; ++answer)
    if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), answer)) seen->buttons.push_back(answer);
  GtkWidget* focus = gtk_window_get_default_widget(GTK_WINDOW(dialog));
  for (int answer : seen->buttons)
    if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), answer) == focus) seen->defaultAnswer = answer;
  gtk_dialog_response(GTK_DIALOG(dialog), seen->answer);
  return G_SOURCE_REMOVE;
}

// Ends the process when a box is never answered, so that the test cannot hang.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fputs("message box was not answered in time\n", stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST(GtkMessageBox, ShownOnADisplayAndAnswered) {
  VirtualDisplay display;
  if (!display.Start()) GTEST_SKIP() << "Xvfb could not start";
  setenv("DISPLAY", display.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  Watchdog watchdog(std::chrono::seconds(40));

  // The disk-read failure box: error icon, Retry and Cancel; answered Retry.
  Seen retry;
  retry.answer = platform::IDRETRY;
  g_timeout_add(50, AnswerBox, &retry);
  EXPECT_EQ(MB(24951u, 24000u, 0x1015), platform::IDRETRY);
  ASSERT_TRUE(retry.found);
  EXPECT_EQ(retry.title, "Greenhollow 2003");
  EXPECT_EQ(retry.text.rfind("Disk Read Failed.", 0), 0u) << retry.text;
  EXPECT_EQ(retry.messageType, GTK_MESSAGE_ERROR);
  EXPECT_EQ(retry.buttons, (std::vector<int>{platform::IDCANCEL, platform::IDRETRY}));

  // A question with Yes and No, No by default; the text arrives as UTF-8.
  Seen no;
  no.answer = platform::IDNO;
  g_timeout_add(50, AnswerBox, &no);
  EXPECT_EQ(MB("Caf\xE9 course?", "Plotwright",
               platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2),
            platform::IDNO);
  ASSERT_TRUE(no.found);
  EXPECT_EQ(no.text, "Caf\xC3\xA9 course?");
  EXPECT_EQ(no.messageType, GTK_MESSAGE_QUESTION);
  EXPECT_EQ(no.buttons, (std::vector<int>{platform::IDYES, platform::IDNO}));
  EXPECT_EQ(no.defaultAnswer, platform::IDNO);

  // A box asked for on a worker thread while this thread runs GTK's loop is
  // shown by this thread, and the worker gets the answer.
  struct Worker {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread thread;
    int answer = 0;
  } worker;
  Seen fromWorker;
  fromWorker.answer = platform::IDOK;
  g_timeout_add(50, AnswerBox, &fromWorker);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Worker*>(data);
        w->thread = std::thread([w] {
          w->answer = MB("From a worker", 23200u, platform::MB_OKCANCEL);
          g_idle_add(
              [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
              },
              w->loop);
        });
        return G_SOURCE_REMOVE;
      },
      &worker);
  g_main_loop_run(worker.loop);
  worker.thread.join();
  g_main_loop_unref(worker.loop);
  EXPECT_EQ(worker.answer, platform::IDOK);
  ASSERT_TRUE(fromWorker.found);
  EXPECT_EQ(fromWorker.thread, std::this_thread::get_id());
  EXPECT_EQ(fromWorker.title, "Course Converter");
  EXPECT_EQ(fromWorker.buttons, (std::vector<int>{platform::IDOK, platform::IDCANCEL}));
}

}  // namespace
