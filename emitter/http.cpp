/*
 * Posts a request body to a server over one fresh TCP connection and reduces the reply to a result
 * code. Post checks the target, builds the whole request as one string, connects and sends it,
 * then hands each received chunk to a ReplyReader until enough has arrived, the peer closes or
 * time runs out. ClientSocket owns the descriptor and records the last error, while the parsing
 * helpers work on the header text that ReplyReader gathers. Connect has to succeed before SendAll
 * or Receive can move data, and Result is meant for the end of reading.
 */
#include "emitter/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "emitter/config.h"

namespace telvane {
namespace {

constexpr size_t kReceiveChunk = 512;
// Bounds the memory a reply can take: ReplyReader stores bytes only until the blank line is found,
// and Feed gives up past this size.
constexpr size_t kMaxReplyHeader = 64 * 1024;

bool StartsWithNoCase(const std::string& text, size_t pos, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (pos + i >= text.size()) return false;
    char a = text[pos + i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The status code of "HTTP/x.y NNN ...", or -1.
int ParseStatus(const std::string& head) {
  if (head.compare(0, 5, "HTTP/") != 0) return -1;
  size_t pos = head.find(' ');
  if (pos == std::string::npos) return -1;
  while (pos < head.size() && head[pos] == ' ') ++pos;
  // Three characters must remain, so the digit loop cannot run off the end. "HTTP/1.1 204 No
  // Content" gives pos 9, then 2, 20 and 204.
  if (pos + 3 > head.size()) return -1;
  int status = 0;
  for (size_t i = pos; i < pos + 3; ++i) {
    if (head[i] < '0' || head[i] > '9') return -1;
    status = status * 10 + (head[i] - '0');
  }
  return status;
}

// The value of Content-Length in the header block, or -1.
int64_t ParseContentLength(const std::string& head) {
  // Starting at the first line break skips the status line; each round then tests the text just
  // after a break.
  size_t line = head.find('\n');
  while (line != std::string::npos && line + 1 < head.size()) {
    const size_t start = line + 1;
    if (StartsWithNoCase(head, start, "content-length:")) {
      size_t pos = start + std::strlen("content-length:");
      while (pos < head.size() && (head[pos] == ' ' || head[pos] == '\t')) ++pos;
      int64_t value = 0;
      bool digits = false;
      for (; pos < head.size() && head[pos] >= '0' && head[pos] <= '9'; ++pos) {
        digits = true;
        // Once the value reaches 2^40 further digits are read but not added, so it stays below
        // about 1.1e13 and cannot overflow.
        if (value < (int64_t{1} << 40)) value = value * 10 + (head[pos] - '0');
      }
      return digits ? value : -1;
    }
    line = head.find('\n', start);
  }
  return -1;
}

// End of the header block (after its blank line), or npos.
size_t HeaderEnd(const std::string& head) {
  const size_t crlf = head.find("\r\n\r\n");
  const size_t lf = head.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  // The earlier terminator wins, since a later one may belong to the body. With "\r\n\r\n" at 118
  // the header block ends at 122.
  if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

}  // namespace

bool ResolveServerAddress(const std::string& text, ServerAddress& resolved) {
  std::string host = text;
  uint16_t port = 80;
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    port = static_cast<uint16_t>(static_cast<uint32_t>(ParseInt(text.c_str() + colon + 1)));
    if (port == 0) return false;
    host = text.substr(0, colon);
  }
  in_addr_t address = inet_addr(host.c_str());
  if (address == INADDR_NONE) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    // The hints ask for AF_INET alone, which makes this cast valid. The first result is used, and
    // its address is copied out before the list is freed.
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
  }
  resolved.address = address;
  resolved.port = htons(port);
  return true;
}

// Post relies on this to release the descriptor when it returns early after connecting.
ClientSocket::~ClientSocket() { Close(); }

int32_t ClientSocket::Connect(in_addr_t address, in_port_t port, int32_t timeout_ms) {
  last_error_ = kNoError;
  system_error_ = 0;
  Close();
  auto fail = [&](int32_t error) {
    last_error_ = error;
    // errno is saved before close, which may overwrite it. Resetting socket_ afterwards keeps the
    // destructor from closing the same descriptor twice.
    system_error_ = errno;
    ::close(socket_);
    socket_ = -1;
    return last_error_;
  };
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    last_error_ = kCreateError;
    system_error_ = errno;
    return last_error_;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = port;
  // A blocking connect could wait far longer than the caller allows, so the socket is made
  // non-blocking for this step and poll does the waiting.
  if (timeout_ms > 0) {
    const int flags = fcntl(socket_, F_GETFL);
    fcntl(socket_, F_SETFL, flags | O_NONBLOCK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
      if (errno != EINPROGRESS) return fail(kConnectError);
      pollfd wait{socket_, POLLOUT, 0};
      int ready;
      do ready = ::poll(&wait, 1, timeout_ms);
      while (ready < 0 && errno == EINTR);
      // poll leaves errno alone when it times out; setting it here gives fail a cause to record.
      if (ready == 0) errno = ETIMEDOUT;
      if (ready <= 0) return fail(kConnectError);
      int error = 0;
      socklen_t size = sizeof error;
      // A failed connect makes the socket writable as well, so only SO_ERROR tells success from
      // failure.
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error != 0) {
        errno = error;
        return fail(kConnectError);
      }
    }
    // Back to blocking mode, where the two limits below bound each send and receive. 2500 ms
    // becomes 2 s and 500000 microseconds.
    fcntl(socket_, F_SETFL, flags);
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  } else if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    return fail(kConnectError);
  }
  return kNoError;
}

int32_t ClientSocket::SendAll(const char* bytes, size_t length) {
  if (socket_ < 0) {
    last_error_ = kCreateError;
    system_error_ = 0;
    return last_error_;
  }
  size_t sent = 0;
  while (sent < length) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(socket_, bytes + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      last_error_ = kSendError;
      system_error_ = errno;
      return last_error_;
    }
    sent += static_cast<size_t>(n);
  }
  return last_error_;
}

int32_t ClientSocket::Receive(char* buffer, size_t size, int64_t* received) {
  ssize_t n;
  do n = socket_ < 0 ? -1 : ::recv(socket_, buffer, size, 0);
  while (n < 0 && errno == EINTR);
  if (received) *received = n;
  if (n < 0) {
    last_error_ = kReceiveError;
    system_error_ = 0;
  }
  return last_error_;
}

int ClientSocket::Close() {
  if (socket_ < 0) return -1;
  const int result = ::close(socket_);
  if (result != 0) {
    last_error_ = kCloseError;
    system_error_ = errno;
  }
  // Cleared even if close failed: Linux has released the descriptor by then, and a second close
  // could hit one that another thread just opened.
  socket_ = -1;
  return result;
}

std::string BuildRequest(const ServerAddress& server, const std::string& target, const std::string& body) {
  char host[INET_ADDRSTRLEN] = "";
  in_addr address{server.address};
  inet_ntop(AF_INET, &address, host, sizeof host);
  // The slash is added here, so a target of "play" is requested as "/play".
  std::string request = "POST /" + target + " HTTP/1.1\n";
  request += "Accept-Language: en-us\n";
  request += "User-Agent: Zell Emitter/1.0\n";
  request += std::string("Host: ") + host + ":" + std::to_string(ntohs(server.port)) + "\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\n";
  request += "Connection: close\n";
  request += "\n";
  request += body;
  return request;
}

namespace {
bool IsSafeTarget(const std::string& target) {
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}
}  // namespace

int32_t Post(const ServerAddress& server, const std::string& target, const std::string& body,
             int32_t timeout_ms) {
  if (!IsSafeTarget(target)) return kBadTarget;
  const std::string request = BuildRequest(server, target, body);
  ClientSocket socket;
  if (int32_t error = socket.Connect(server.address, server.port, timeout_ms)) return error;
  if (int32_t error = socket.SendAll(request.data(), request.size())) return error;

  // Read until the peer closes or the headers and the announced body are in;
  // the whole reply gets about one more time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  ReplyReader reply;
  char buffer[kReceiveChunk];
  for (;;) {
    int64_t received = 0;
    // Checked between receives, so a peer that trickles bytes cannot hold the loop forever. A
    // receive begun just before the deadline may still wait its own full limit.
    const bool late = timeout_ms > 0 && std::chrono::steady_clock::now() > deadline;
    if (late || socket.Receive(buffer, sizeof buffer, &received) != ClientSocket::kNoError) {
      // A reply whose headers are in has been answered; its body is not needed.
      if (!reply.HeadersComplete()) return ClientSocket::kReceiveError;
      break;
    }
    if (received == 0 || reply.Feed(buffer, static_cast<size_t>(received))) break;
  }
  socket.Close();
  return reply.Result();
}

bool ReplyReader::Feed(const char* data, size_t size) {
  if (too_long_) return true;
  if (header_end_ != std::string::npos) {
    body_seen_ += static_cast<int64_t>(size);
  } else {
    head_.append(data, size);
    // The whole text is searched again because the blank line may be split across two chunks.
    header_end_ = HeaderEnd(head_);
    if (header_end_ == std::string::npos) {
      too_long_ = head_.size() > kMaxReplyHeader;
      return too_long_;
    }
    // The chunk that ends the headers may already carry body bytes: 150 bytes held with the
    // headers ending at 120 count as 30 of the body.
    body_seen_ = static_cast<int64_t>(head_.size() - header_end_);
    head_.resize(header_end_);
    content_length_ = ParseContentLength(head_);
  }
  // Without a Content-Length this stays false, and reading goes on until the peer closes or time
  // runs out. A length of 0 is complete at once.
  return content_length_ >= 0 && body_seen_ >= content_length_;
}

int32_t ReplyReader::Result() const {
  // A peer that closes without any answer took the request as it stands.
  if (head_.empty()) return 0;
  if (too_long_) return kServerRefused;
  const int status = ParseStatus(head_);
  return status >= 200 && status <= 299 ? 0 : kServerRefused;
}

}  // namespace telvane
