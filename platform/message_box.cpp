/*
 * Sends each message box to the installed handler, or to the headless one when none is set. The
 * handler is shared by all threads and is read and replaced under the lock.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/cp1252.h"

namespace platform {
namespace {

std::mutex g_mutex;
MessageBoxHandler g_handler;

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_handler, handler);
  return handler;
}

int HeadlessMessageBox(void*, const char* text, const char* caption, uint32_t type) {
  // Built as one string so that caption and text go out in a single write, converted to UTF-8.
  std::string line = Cp1252ToUtf8(caption ? caption : "") + ": " + Cp1252ToUtf8(text ? text : "") + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_YESNO:
      return IDNO;
    default:
      return IDCANCEL;
  }
}

int MessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Calling a copy keeps the function alive even if another thread installs a different handler
    // meanwhile.
    handler = g_handler;
  }
  // Called outside the lock: a handler may run a dialog loop for a long time.
  if (handler) return handler(owner, text, caption, type);
  return HeadlessMessageBox(owner, text, caption, type);
}

}  // namespace platform
