// A loopback HTTPS server for the login tests, with certificates made at
// test time by the openssl command-line tool.
#pragma once
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace oskel::testing {

// A certificate authority, a server certificate for "localhost" and
// 127.0.0.1 signed by it, one for another host name signed by it, and a
// self-signed one for "localhost".
struct TestCertificates {
  std::filesystem::path ca_pem;
  std::filesystem::path good_cert, good_key;
  std::filesystem::path wrong_host_cert, wrong_host_key;
  std::filesystem::path self_signed_cert, self_signed_key;
};

// Makes the certificates in `folder`; false when the openssl tool failed.
bool MakeTestCertificates(const std::filesystem::path& folder, TestCertificates& out);

class TlsTestServer {
 public:
  enum class Mode { kReply, kNeverAnswer };

  TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key, Mode mode,
                std::string reply_body);
  ~TlsTestServer();

  bool ok() const { return listen_fd_ >= 0; }
  unsigned port() const { return port_; }
  // The request line and headers of the last request that was read whole.
  std::string last_request();
  int requests() const { return requests_.load(); }

 private:
  void Serve();

  int listen_fd_ = -1;
  unsigned port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  Mode mode_;
  std::string reply_body_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::string last_request_;
  std::thread thread_;
};

}  // namespace oskel::testing
