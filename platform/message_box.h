// Message boxes through a replaceable handler. Without a user interface the
// headless handler writes the box to standard error and answers with its
// default button; a user-interface module installs its own handler, and tests
// install one that answers as they need.
#pragma once
#include <cstdint>
#include <functional>

namespace platform {

// Buttons (the low four bits of the type).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button and modality.
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a box; `owner` is the owning window or null, the texts are narrow
// system text (Windows-1252), null counts as empty. Returns the answer.
int MessageBox(void* owner, const char* text, const char* caption, uint32_t type);

using MessageBoxHandler = std::function<int(void* owner, const char* text, const char* caption, uint32_t type)>;

// Installs the handler that MessageBox calls; an empty function restores the
// headless one. Returns the handler installed before (empty when it was the
// headless one).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The headless handler: writes caption and text to standard error and answers
// IDOK for MB_OK, IDNO for MB_YESNO and IDCANCEL otherwise.
int HeadlessMessageBox(void* owner, const char* text, const char* caption, uint32_t type);

// Installs a handler for the lifetime of the object, then puts back the one
// before (for tests).
class ScopedMessageBoxHandler {
 public:
  explicit ScopedMessageBoxHandler(MessageBoxHandler handler) : previous_(SetMessageBoxHandler(std::move(handler))) {}
  ~ScopedMessageBoxHandler() { SetMessageBoxHandler(std::move(previous_)); }
  ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
  ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

 private:
  MessageBoxHandler previous_;
};

}  // namespace platform
