// The host side of the page channel: a listening socket in a private folder,
// one connection per page, and the host objects each page may reach.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com.h"

namespace lumora {

// What the bridge needs of a browser: whether its page is a front-end page,
// and the object it hands the page as `window.external`.
class BridgeClient {
 public:
  virtual bool PageIsFrontEnd() = 0;
  virtual platform::IDispatch* ExternalObject() = 0;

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
