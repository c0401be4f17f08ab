// An HTTP peer on 127.0.0.1 with a port of its own, served by one thread:
// it reads each request (headers and the announced body), keeps its bytes,
// sends a fixed reply and closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvane::test {

class LoopbackServer {
 public:
  // `reply` is sent as is ("" closes without a reply); `answer` false keeps
  // the connection open without answering until the client goes away.
  explicit LoopbackServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                          bool answer = true)
      : reply_(std::move(reply)), answer_(answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

 private:
  // Waits for `fd` to become readable; false once the server stops.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd wait{fd, POLLIN, 0};
      if (::poll(&wait, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    while (WaitReadable(listener_)) {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) continue;
      std::string request = ReadRequest(peer);
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(request);
      }
      if (answer_) {
        ::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else {
        char scratch[256];
        while (WaitReadable(peer) && ::recv(peer, scratch, sizeof scratch, 0) > 0) {
        }
      }
      ::close(peer);
    }
  }

  std::string ReadRequest(int peer) {
    std::string data;
    char buffer[4096];
    while (WaitReadable(peer)) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
      const size_t end = data.find("\n\n");
      if (end == std::string::npos) continue;
      const size_t length_at = data.find("Content-Length: ");
      const size_t length = length_at < end ? std::strtoul(data.c_str() + length_at + 16, nullptr, 10) : 0;
      if (data.size() >= end + 2 + length) break;
    }
    return data;
  }

  std::string reply_;
  bool answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace telvane::test
