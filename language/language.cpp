// Module start-up, string lookup and message boxes.
#include "language/language.h"

#include <errno.h>

#include <string>

#include "language/language_internal.h"
#include "platform/desktop_message_box.h"
#include "platform/message_box.h"
#include "platform/module_handle.h"
#include "platform/resources.h"

namespace {

// The string table joins the resource chain through its own registrar
// (compiled from language.strings); the binary resources through
// language_resources.cpp. Loading stores the module's handle, nothing else.
void* const g_instance = platform::ModuleHandleFromAddress(reinterpret_cast<const void*>(&GetTxtInstance));
void* g_owner = nullptr;

std::string TextOrEmpty(unsigned id) { return platform::FindString(id).value_or(""); }

int Show(const std::string& text, const std::string& caption, unsigned long type) {
  // The desktop box is set up on the first box, not at load.
  static const bool desktop = platform::InstallDesktopMessageBox();
  (void)desktop;
  return platform::MessageBox(g_owner, text.c_str(), caption.c_str(), uint32_t(type));
}

}  // namespace

namespace language {

std::string LoadText(unsigned id) { return platform::FindString(id).value_or("?"); }

}  // namespace language

void* GetTxtInstance() { return g_instance; }

void SetMBWindow(void* owner) { g_owner = owner; }

int MB(unsigned textId, unsigned captionId, unsigned long type) {
  return Show(TextOrEmpty(textId), TextOrEmpty(captionId), type);
}

int MB(const char* text, unsigned captionId, unsigned long type) {
  return Show(text ? text : "", TextOrEmpty(captionId), type);
}

int MB(unsigned textId, const char* caption, unsigned long type) {
  return Show(TextOrEmpty(textId), caption ? caption : "", type);
}

int MB(const char* text, const char* caption, unsigned long type) {
  return Show(text ? text : "", caption ? caption : "", type);
}

const char* GetString(unsigned id, std::string& out) {
  out = language::LoadText(id);
  return out.c_str();
}

int CatString(unsigned id, std::string& out) {
  out += language::LoadText(id);
  return int(out.size());
}

void ShowAboutBox(const char* name) {
  // The application's box: its caption is the application's title.
  std::string caption = platform::FindString(57344).value_or(program_invocation_short_name);
  std::string text = std::string(name ? name : "") + "\n" + language::LoadText(24002);
  Show(text, caption, platform::MB_OK);
}

bool HasLargeButtons() { return language::LoadText(23151)[0] == '1'; }
