// The browser control: a web view in a borderless window that is made a child
// of the host's X11 window at the given rectangle.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

// What the view asks its owner when a page would go somewhere.
enum class PolicyAnswer { Allow, Refuse, EngineDecides };

class BrowserView {
 public:
  using PolicyFunction = std::function<PolicyAnswer(const std::string& url)>;

  // Null when the parent window does not exist or the engine cannot start.
  static BrowserView* Create(unsigned long parentWindow, int x, int y, int w, int h, const std::string& installFolder,
                             PolicyFunction policy, std::string* error);
  ~BrowserView();

  void Navigate(const std::string& url);
  std::string CurrentUrl() const;
  uint64_t PageId() const;
  // Hands a key event to the page (the Tab-key hook).
  void ForwardKey(void* event);

 private:
  BrowserView() = default;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PolicyFunction policy_;
};

// Runs the thread's message loop until nothing waits.
void PumpPendingMessages();

}  // namespace lumora
