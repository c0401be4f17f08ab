/*
 * Makes throwaway certificates with the openssl tool and runs a small TLS server on the loopback
 * address. The constructor does all the set-up and then starts one thread, which serves clients
 * one after another until the destructor sets the stop flag and joins it. The thread shares the
 * last request with the tests under a mutex and the request count as an atomic. A set-up failure
 * shows only through ok(), which stays false.
 */
#include "login/tests/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/process.h"

namespace oskel::testing {
namespace {

bool Run(const std::vector<std::string>& argv) { return platform::RunProcess(argv).Succeeded(); }

// Writes name.key and name.csr. The -nodes option leaves the key unencrypted, so the server can
// load it without a passphrase.
bool MakeKeyAndRequest(const std::filesystem::path& folder, const std::string& name, const std::string& cn) {
  return Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              (folder / (name + ".key")).string(), "-out", (folder / (name + ".csr")).string(), "-subj",
              "/CN=" + cn});
}

// Turns name.csr into name.pem; the CA's certificate and key must already be in the folder. The
// host names go into subjectAltName, which TLS clients compare with the host they asked for.
bool SignWithCa(const std::filesystem::path& folder, const std::string& name, const std::string& san) {
  const auto ext = folder / (name + ".ext");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                     << "subjectAltName=" << san << "\n";
  return Run({"openssl", "x509", "-req", "-in", (folder / (name + ".csr")).string(), "-CA",
              (folder / "ca.pem").string(), "-CAkey", (folder / "ca.key").string(), "-CAcreateserial", "-out",
              (folder / (name + ".pem")).string(), "-days", "2", "-extfile", ext.string()});
}

// Waits until `fd` is readable or the server stops.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  // Polls in slices of 50 ms, so a quiet descriptor delays the server's end by no more than about
  // one slice. A closed connection also counts as ready; the read that follows then reports it.
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 50);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

}  // namespace

// The CA comes first because both signed certificates need it. On failure some paths in `out` may
// already be set, so they count only after a true result.
bool MakeTestCertificates(const std::filesystem::path& folder, TestCertificates& out) {
  const auto ca_key = folder / "ca.key";
  out.ca_pem = folder / "ca.pem";
  if (!Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_key.string(), "-out", out.ca_pem.string(), "-days", "2", "-subj", "/CN=Login Test CA"}))
    return false;
  if (!MakeKeyAndRequest(folder, "good", "localhost") ||
      !SignWithCa(folder, "good", "DNS:localhost,IP:127.0.0.1"))
    return false;
  if (!MakeKeyAndRequest(folder, "wrong", "otherhost.test") || !SignWithCa(folder, "wrong", "DNS:otherhost.test"))
    return false;
  out.good_cert = folder / "good.pem";
  out.good_key = folder / "good.key";
  out.wrong_host_cert = folder / "wrong.pem";
  out.wrong_host_key = folder / "wrong.key";
  out.self_signed_cert = folder / "self.pem";
  out.self_signed_key = folder / "self.key";
  // With -x509 and no CA the certificate is signed by its own key. Its names match the good one,
  // so only the trust check can reject it.
  return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", out.self_signed_key.string(), "-out", out.self_signed_cert.string(), "-days", "2",
              "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
}

TlsTestServer::TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key, Mode mode,
                             std::string reply_body)
    : mode_(mode), reply_body_(std::move(reply_body)) {
  // A client that hangs up during the handshake must not end the test run.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // The checks stop at the first failure, and SSL_CTX_free accepts the null of a failed
  // SSL_CTX_new.
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return;
  }
  ctx_ = ctx;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, which getsockname then reports. Servers
  // running side by side therefore do not collide.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  listen_fd_ = fd;
  port_ = ntohs(address.sin_port);
  // Started last, since the thread reads the members set above. A client that connects before the
  // first accept waits in the listen queue.
  thread_ = std::thread([this] { Serve(); });
}

// The thread uses the socket and the context, so it must have ended before they are freed. After a
// failed set-up there is no thread to join.
TlsTestServer::~TlsTestServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsTestServer::last_request() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_request_;
}

void TlsTestServer::Serve() {
  while (WaitReadable(listen_fd_, stopping_)) {
    int client = accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    // Reads and drops what the client sends without a single byte in return, which leaves the
    // client stuck in its handshake until its own time-out.
    if (mode_ == Mode::kNeverAnswer) {
      while (WaitReadable(client, stopping_)) {
        char sink[256];
        if (read(client, sink, sizeof(sink)) <= 0) break;
      }
      close(client);
      continue;
    }
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[1024];
      // Searches the whole text after each read, since the blank line that ends the headers can be
      // split over two reads. A GET request has no body to wait for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        int got = SSL_read(ssl, buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(buffer, size_t(got));
      }
      if (request.find("\r\n\r\n") == std::string::npos) {
        // The client gave up during or right after the handshake.
        SSL_free(ssl);
        close(client);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The text and the count are updated before the reply goes out, so a client that has its
        // answer finds both current.
        last_request_ = request;
      }
      ++requests_;
      std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(reply_body_.size()) + "\r\n\r\n" + reply_body_;
      SSL_write(ssl, reply.data(), int(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(client);
  }
}

}  // namespace oskel::testing
