/*
 * Embeds a WebKit web view in an X11 window that belongs to the host program. Create checks the
 * display and the parent window, gets the process-wide web context from SharedContext, then builds
 * a GTK window around the view and reparents it. SharedContext also starts the host bridge and
 * passes its socket path and the install folder to the web-process extension. Each navigation goes
 * through DecidePolicy to the owner's policy function. The caller owns the returned BrowserView,
 * and deleting it destroys the window.
 */
#include "browser/browser_view.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>

#include <filesystem>

#include "browser/bridge/host_bridge.h"
#include "platform/com_create.h"

namespace lumora {
namespace {

// The folder of the web-process extension, beside this library.
std::string ExtensionFolder() {
  // The address of a function in this library identifies the library's own file, wherever the host
  // program itself is installed.
  const std::string module = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&ExtensionFolder));
  return (std::filesystem::path(module).parent_path() / "lumora-web-extension").string();
}

// One context serves all views of the process. It is set up on the first successful call, so the
// installFolder of later calls has no effect.
WebKitWebContext* SharedContext(const std::string& installFolder, std::string* error) {
  static WebKitWebContext* context = nullptr;
  if (context) return context;
  // The bridge must be listening first, since its socket path is part of the data handed to the
  // extension below.
  if (!TheHostBridge().Start(error)) return nullptr;
  context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, ExtensionFolder().c_str());
  std::string folder = installFolder;
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(folder, ec);
  if (!ec) folder = canonical.string();
  // The extension compares paths by prefix, and the closing slash keeps siblings out: "/opt/app/"
  // does not match "/opt/app2/x", while "/opt/app" would.
  if (folder.empty() || folder.back() != '/') folder += '/';
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", TheHostBridge().socketPath().c_str(), folder.c_str()));
  const std::string socketFolder = std::filesystem::path(TheHostBridge().socketPath()).parent_path().string();
  // Connecting to a Unix socket needs write access, hence FALSE for read-only; the extension's
  // folder is just read. Both paths must be added before the first web process starts.
  webkit_web_context_add_path_to_sandbox(context, socketFolder.c_str(), FALSE);
  webkit_web_context_add_path_to_sandbox(context, ExtensionFolder().c_str(), TRUE);
  return context;
}

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// Here self points to the view's policy_ member, not to the BrowserView. Returning TRUE means the
// decision was taken here, FALSE leaves it to WebKit.
gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  // Response decisions are another type without a navigation action, so they must be turned away
  // before the cast below.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto* policy = static_cast<BrowserView::PolicyFunction*>(self);
  switch ((*policy)(uri ? uri : "")) {
    case PolicyAnswer::Allow: webkit_policy_decision_use(decision); return TRUE;
    case PolicyAnswer::Refuse: webkit_policy_decision_ignore(decision); return TRUE;
    case PolicyAnswer::EngineDecides: return FALSE;
  }
  return FALSE;
}

}  // namespace

// Handlers run inside this call, including those of the host bridge, so callers must expect page
// requests to be served before it returns.
void PumpPendingMessages() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

BrowserView* BrowserView::Create(unsigned long parentWindow, int x, int y, int w, int h,
                                 const std::string& installFolder, PolicyFunction policy, std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "no display";
    return nullptr;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) {
    *error = "not an X11 display";
    return nullptr;
  }
  Display* x11 = gdk_x11_display_get_xdisplay(display);
  XWindowAttributes attributes;
  // A bad window id raises an X error, which would end the process by default. The trap catches
  // it, and popping the trap waits for the server, so the error is known by then.
  gdk_x11_display_error_trap_push(display);
  const bool exists = XGetWindowAttributes(x11, parentWindow, &attributes) != 0;
  if (gdk_x11_display_error_trap_pop(display) != 0 || !exists) {
    *error = "the parent window does not exist";
    return nullptr;
  }
  // Comes before any widget is made, so a failure leaves nothing to undo.
  WebKitWebContext* context = SharedContext(installFolder, error);
  if (!context) return nullptr;

  auto* self = new BrowserView;
  self->policy_ = std::move(policy);
  // A popup window is not managed by the window manager, which could otherwise decorate or move it
  // before it is reparented.
  self->window_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_decorated(GTK_WINDOW(self->window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(self->window_), w, h);
  self->view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  // Lets front-end pages loaded from disk read other files; the extension's send-request handler
  // stops file URLs outside the install folder.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  // No scroll bars and no border: the front end draws the whole rectangle.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(self->view_);
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "html { overflow: hidden !important; } ::-webkit-scrollbar { display: none; }",
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
  g_signal_connect(self->view_, "context-menu", G_CALLBACK(NoContextMenu), nullptr);
  // The handler keeps this address, so policy_ must stay in place as long as the view can emit
  // signals.
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(DecidePolicy), &self->policy_);
  gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
  // Realizing creates the X window, whose id the reparenting needs. Showing comes last, so the
  // window does not appear on the desktop as a top-level window first.
  gtk_widget_realize(self->window_);
  XReparentWindow(x11, gdk_x11_window_get_xid(gtk_widget_get_window(self->window_)), parentWindow, x, y);
  gtk_widget_show_all(self->window_);
  // Xlib only queues these requests; the flush sends them now instead of waiting for the main
  // loop.
  XFlush(x11);
  return self;
}

BrowserView::~BrowserView() {
  // Destroys the contained view too. Members are destroyed after this body, so policy_ still
  // exists while the widgets are torn down.
  if (window_) gtk_widget_destroy(window_);
}

void BrowserView::Navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

std::string BrowserView::CurrentUrl() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // WebKit gives null before the first load, which becomes an empty string.
  return uri ? uri : "";
}

// The same id the extension sends in its hello, so it is the key to use with HostBridge::Register.
uint64_t BrowserView::PageId() const { return webkit_web_view_get_page_id(view_); }

// The pointer must be a GdkEvent; the void type just keeps GDK out of the header.
void BrowserView::ForwardKey(void* event) { gtk_widget_event(GTK_WIDGET(view_), static_cast<GdkEvent*>(event)); }

}  // namespace lumora
