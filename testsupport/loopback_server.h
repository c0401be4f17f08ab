// An HTTP peer on 127.0.0.1 with a port of its own, served by one thread:
// it reads each request (headers and the announced body), keeps its bytes,
// sends a fixed reply and closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
 public:
  // `reply` is sent as is ("" closes without a reply); `answer` false keeps
  // the connection open without answering until the client goes away.
  // The reply to each request is what `respond` makes of its bytes.
  using Responder = std::function<std::string(const std::string& request)>;
  explicit LoopbackServer(Responder respond);
  explicit LoopbackServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", bool answer = true);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> requests();

 private:
  void Start();
  // Waits for `fd` to become readable; false once the server stops.
  bool WaitReadable(int fd);
  void Serve();
  std::string ReadRequest(int peer);

  std::string reply_;
  Responder respond_;
  bool answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
