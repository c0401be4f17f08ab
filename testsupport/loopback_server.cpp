/*
 * Runs a small socket server whose single thread takes connections one after another. The
 * constructors bind a listener and start Serve, which reads a request, records it, replies and
 * closes. The thread shares requests_ with the test under lock_, and every wait polls stop_ so
 * that the destructor can end it.
 */
#include "testsupport/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

LoopbackServer::LoopbackServer(Responder respond) : respond_(std::move(respond)), answer_(true) { Start(); }

LoopbackServer::LoopbackServer(std::string reply, bool answer) : reply_(std::move(reply)), answer_(answer) { Start(); }

void LoopbackServer::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  // Port 0 in the zeroed address lets the system pick a free port, which is read back here. The
  // thread starts last, once the listener is ready.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The thread sees the flag within one 20 ms poll. The listener is closed after the join because
  // Serve still uses it until then.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> LoopbackServer::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool LoopbackServer::WaitReadable(int fd) {
  while (!stop_) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 20) > 0) return true;
  }
  return false;
}

void LoopbackServer::Serve() {
  while (WaitReadable(listener_)) {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) continue;
    std::string request = ReadRequest(peer);
    {
      // Recorded before the reply goes out, so a client that has its answer will find its request
      // in requests().
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    if (answer_) {
      const std::string reply = respond_ ? respond_(request) : reply_;
      ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    } else {
      char scratch[256];
      while (WaitReadable(peer) && ::recv(peer, scratch, sizeof scratch, 0) > 0) {
      }
    }
    ::close(peer);
  }
}

std::string LoopbackServer::ReadRequest(int peer) {
  std::string data;
  char buffer[4096];
  while (WaitReadable(peer)) {
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    const size_t crlf = data.find("\r\n\r\n");
    // Both forms leave end + 2 at the first body byte.
    const size_t end = crlf != std::string::npos ? crlf + 2 : data.find("\n\n");
    if (end == std::string::npos) continue;
    const size_t length_at = data.find("Content-Length: ");
    // A missing header gives npos, which is not below end, so the body length is 0.
    const size_t length = length_at < end ? std::strtoul(data.c_str() + length_at + 16, nullptr, 10) : 0;
    if (data.size() >= end + 2 + length) break;
  }
  return data;
}

}  // namespace testsupport
