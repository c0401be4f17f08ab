// One HTTPS GET with full certificate checks, for the login request.
#pragma once
#include <cstddef>
#include <string>

namespace oskel {

struct HttpsGetRequest {
  std::string host;
  unsigned port = 443;
  std::string path_and_query;  // starts with '/'
  std::string ca_file;         // empty: the system's trusted issuers
  unsigned timeout_seconds = 30;
  bool retry_once_on_tls_failure = false;
  size_t max_reply_bytes = 1 << 20;
};

enum class HttpsGetStatus {
  kOk,
  kRequestFailed,  // connection, certificate or send failure
  kReadFailed,     // the reply broke off, or is larger than allowed
};

// Sends the request (agent "Oskel", HTTP/1.0, no cache) and appends the
// reply body to `reply`. Error details never carry the URL, which holds the
// caller's credentials.
HttpsGetStatus HttpsGet(const HttpsGetRequest& request, std::string& reply);

// Whether `host` is a plain host name or IPv4 address (letters, digits, '-'
// and '.'), so that it cannot change the rest of the URL.
bool IsPlainHostName(const std::string& host);

}  // namespace oskel
