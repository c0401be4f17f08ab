// The host side of the page channel: a listening socket in a private folder,
// one connection per page, and the host objects each page may reach.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/com.h"

namespace platform {
struct DispatchMember;
}

namespace lumora {

// How the members of a page's external object answer while the host refuses
// the page (it left the front end, or its browser is gone): nothing runs, the
// methods stay functions, a refused call of one of `falseMethods` gives false
// (their failure result) and every other member gives nothing. Static data:
// it is still needed after the browser is gone.
struct RefusalAnswers {
  std::span<const platform::DispatchMember> members;
  std::span<const char* const> falseMethods;
};

// What the bridge needs of a browser: whether its page is a front-end page,
// the object it hands the page as `window.external`, and that object's
// answers while the page is refused.
class BridgeClient {
 public:
  virtual bool PageIsFrontEnd() = 0;
  virtual platform::IDispatch* ExternalObject() = 0;
  virtual RefusalAnswers ExternalRefusals() = 0;

 protected:
  ~BridgeClient() = default;
};

class HostBridge {
 public:
  // Listens in a new folder only this user can enter; false when it cannot.
  bool Start(std::string* error);
  const std::string& socketPath() const { return socketPath_; }

  // Browsers announce their page ids; a page that says hello gets its
  // object only through a browser registered for its id.
  void Register(uint64_t pageId, BridgeClient* client);
  void Unregister(BridgeClient* client);

 private:
  int listener_ = -1;
  std::string folder_;
  std::string socketPath_;
};

HostBridge& TheHostBridge();

}  // namespace lumora
