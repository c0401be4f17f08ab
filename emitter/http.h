// HTTP posting of the send queue over a new TCP connection (IPv4).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace telvane {

struct ServerAddress {
  in_addr_t address = 0;  // network byte order
  in_port_t port = 0;     // network byte order
};

// "host" or "host:port"; a host in dotted form is taken as is, else looked
// up. Fails for port 0 and for names that resolve to nothing.
bool ResolveServerAddress(const std::string& text, ServerAddress& resolved);

// A TCP client for one exchange. Every blocking step is bounded by the
// time-out given to Connect.
class ClientSocket {
 public:
  enum Error : int32_t {
    kNoError = 0,
    kCreateError = 1,
    kConnectError = 2,
    kCloseError = 3,
    kSendError = 4,
    kReceiveError = 5,
  };

  ClientSocket() = default;
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
  virtual ~ClientSocket();

  // Address and port in network byte order; a time-out of 0 or less waits
  // without limit.
  int32_t Connect(in_addr_t address, in_port_t port, int32_t timeout_ms = 0);
  int32_t SendAll(const char* bytes, size_t length);
  // One receive; *received is 0 when the peer closed, -1 on failure.
  int32_t Receive(char* buffer, size_t size, int64_t* received);
  int Close();

  int32_t LastError() const { return last_error_; }
  int SystemError() const { return system_error_; }

 private:
  int socket_ = -1;
  int32_t last_error_ = kNoError;
  int system_error_ = 0;
};

// Result of a post besides the socket errors: the server answered with a
// status other than 2xx, or with something that is not an HTTP reply.
inline constexpr int32_t kServerRefused = 6;
// A Post whose target holds a CR, LF or other control character, which would
// end the request line and start headers of its own: nothing is sent.
inline constexpr int32_t kBadTarget = 7;

// Follows a server's reply as it arrives: the status line, the headers and
// the body that Content-Length announces. Only the status is kept.
class ReplyReader {
 public:
  // Takes the next bytes; true once nothing more needs to be read.
  bool Feed(const char* data, size_t size);
  bool HeadersComplete() const { return header_end_ != std::string::npos; }
  // After reading ended (complete or closed): 0 when the reply accepts the
  // request or there was no reply at all, else kServerRefused.
  int32_t Result() const;

 private:
  std::string head_;
  size_t header_end_ = std::string::npos;
  int64_t content_length_ = -1;
  int64_t body_seen_ = 0;
  bool too_long_ = false;
};

// Builds the request for `body`.
std::string BuildRequest(const ServerAddress& server, const std::string& target, const std::string& body);

// Posts `body` and reads the reply until the peer closes or the headers and
// the announced body are in. Returns 0, a ClientSocket::Error value or
// kServerRefused; kBadTarget without connecting when the target is refused.
int32_t Post(const ServerAddress& server, const std::string& target, const std::string& body,
             int32_t timeout_ms);

}  // namespace telvane
