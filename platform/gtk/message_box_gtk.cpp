// The GTK 3 message box: a module of its own, loaded by
// InstallDesktopMessageBox only when a display is there.
//
// GTK belongs to one thread. A box asked for on another thread runs on the
// thread that iterates GTK's main context when one does (the box is handed
// over and the caller waits for the answer); otherwise the caller takes the
// context and runs the box itself.
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/message_box.h"

#define GREENHOLLOW_GTK_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kAbortRetryIgnore = 0x2;
constexpr uint32_t kYesNoCancel = 0x3;
constexpr uint32_t kCancelTryContinue = 0x6;
constexpr uint32_t kDefaultButtonMask = 0xF00;
constexpr int kIdAbort = 3;
constexpr int kIdIgnore = 5;
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;

struct Button {
  const char* label;
  int answer;
};

std::vector<Button> ButtonsFor(uint32_t type) {
  using namespace platform;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"_OK", IDOK}, {"_Cancel", IDCANCEL}};
    case kAbortRetryIgnore: return {{"_Abort", kIdAbort}, {"_Retry", IDRETRY}, {"_Ignore", kIdIgnore}};
    case kYesNoCancel: return {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}};
    case MB_YESNO: return {{"_Yes", IDYES}, {"_No", IDNO}};
    case MB_RETRYCANCEL: return {{"_Retry", IDRETRY}, {"_Cancel", IDCANCEL}};
    case kCancelTryContinue: return {{"_Cancel", IDCANCEL}, {"_Try Again", kIdTryAgain}, {"_Continue", kIdContinue}};
    default: return {{"_OK", IDOK}};
  }
}

GtkMessageType MessageTypeFor(uint32_t type) {
  using namespace platform;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONEXCLAMATION: return GTK_MESSAGE_WARNING;
    case MB_ICONASTERISK: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// Runs one box on the calling thread, which must be GTK's.
int RunBox(const char* text, const char* caption, uint32_t type) {
  std::string body = platform::Cp1252ToUtf8(text ? text : "");
  std::string title = platform::Cp1252ToUtf8(caption ? caption : "");
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeFor(type), GTK_BUTTONS_NONE,
                                             "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  std::vector<Button> buttons = ButtonsFor(type);
  for (const Button& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.answer);
  size_t defaultIndex = (type & kDefaultButtonMask) >> 8;
  if (defaultIndex >= buttons.size()) defaultIndex = 0;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[defaultIndex].answer);
  if (type & platform::MB_SYSTEMMODAL) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

  // Closing the window answers Cancel where there is one, OK for a lone OK,
  // and the default button otherwise.
  int closeAnswer = buttons[defaultIndex].answer;
  for (const Button& b : buttons)
    if (b.answer == platform::IDCANCEL) closeAnswer = platform::IDCANCEL;
  if (buttons.size() == 1) closeAnswer = buttons[0].answer;

  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();

  for (const Button& b : buttons)
    if (b.answer == response) return response;
  return closeAnswer;
}

struct Request {
  const char* text = nullptr;
  const char* caption = nullptr;
  uint32_t type = 0;
  int answer = 0;
  bool done = false;
  std::mutex mutex;
  std::condition_variable cv;
};

gboolean RunRequest(gpointer data) {
  auto* request = static_cast<Request*>(data);
  int answer = RunBox(request->text, request->caption, request->type);
  std::lock_guard<std::mutex> lock(request->mutex);
  request->answer = answer;
  request->done = true;
  request->cv.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

GREENHOLLOW_GTK_API bool GreenhollowGtkStart() { return gtk_init_check(nullptr, nullptr); }

GREENHOLLOW_GTK_API int GreenhollowGtkMessageBox(void*, const char* text, const char* caption, uint32_t type) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_acquire(context)) {
    int answer = RunBox(text, caption, type);
    g_main_context_release(context);
    return answer;
  }
  // Another thread iterates GTK's context: the box runs there.
  Request request;
  request.text = text;
  request.caption = caption;
  request.type = type;
  g_main_context_invoke(context, RunRequest, &request);
  std::unique_lock<std::mutex> lock(request.mutex);
  request.cv.wait(lock, [&] { return request.done; });
  return request.answer;
}
