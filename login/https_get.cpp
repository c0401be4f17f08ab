/*
 * Sends a GET through libcurl and sorts the outcome into three states. HttpsGet checks host and
 * port, builds the URL and calls PerformOnce, which uses a new curl handle for each attempt and
 * lets AppendChunk collect the body. A TLS failure may bring one second attempt. The HTTP status
 * is not examined: an error page that arrives whole counts as kOk, and its text is left to the
 * caller.
 */
#include "login/https_get.h"

#include <curl/curl.h>

#include <mutex>

namespace oskel {
namespace {

struct ReplySink {
  std::string* reply;
  size_t limit;
  bool overflow = false;
};

// libcurl takes a returned count other than the one offered as CURLE_WRITE_ERROR. The limit covers
// the whole string: at the default 1048576, with 1048000 bytes held, a chunk of 576 still fits and
// one of 577 aborts.
size_t AppendChunk(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<ReplySink*>(context);
  const size_t bytes = size * count;
  if (sink->reply->size() + bytes > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  // An exception must not cross the HTTPS library: out of memory aborts
  // the transfer as a failed read.
  try {
    sink->reply->append(data, bytes);
  } catch (...) {
    sink->overflow = true;
    return 0;
  }
  return bytes;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The failures that a resend may cure: the TLS handshake and certificate
// checks (the resend keeps every check on).
bool IsTlsFailure(CURLcode code) {
  return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_ISSUER_ERROR;
}

CURLcode PerformOnce(const HttpsGetRequest& request, const std::string& url, std::string& reply,
                     bool& overflow) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  ReplySink sink{&reply, request.max_reply_bytes};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Oskel");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name the host in the URL.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which would disturb a host program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(request.timeout_seconds));
  // Limits the whole transfer, connecting included, not just the silence between chunks.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(request.timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendChunk);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // No accept types: drop the client's default Accept header.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  if (headers == nullptr) {
    curl_easy_cleanup(curl);
    return CURLE_OUT_OF_MEMORY;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The header list must live until the transfer is over, as libcurl keeps only the pointer.
  curl_slist_free_all(headers);
  overflow = sink.overflow;
  return code;
}

}  // namespace

// A colon fails too, so "host:8443" is refused and the port has to come through request.port.
bool IsPlainHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.';
    if (!ok) return false;
  }
  return true;
}

HttpsGetStatus HttpsGet(const HttpsGetRequest& request, std::string& reply) {
  if (!IsPlainHostName(request.host) || request.port == 0 || request.port > 65535)
    return HttpsGetStatus::kRequestFailed;
  InitCurlOnce();
  // Built in one buffer, so that no copy of the query is left behind.
  const std::string port = std::to_string(request.port);
  std::string url;
  url.reserve(9 + request.host.size() + port.size() + request.path_and_query.size());
  url.append("https://").append(request.host).append(":").append(port).append(request.path_and_query);

  bool overflow = false;
  CURLcode code = PerformOnce(request, url, reply, overflow);
  if (code != CURLE_OK && request.retry_once_on_tls_failure && IsTlsFailure(code)) {
    // Drops any part of the first reply, along with whatever the caller had in the string.
    reply.clear();
    code = PerformOnce(request, url, reply, overflow);
  }
  // The URL carries the password: wipe our copy.
  volatile char* wipe = url.data();
  for (size_t i = 0; i < url.size(); ++i) wipe[i] = 0;

  if (code == CURLE_OK) return HttpsGetStatus::kOk;
  // A timeout is not in this list, so it counts as kRequestFailed even when part of the body has
  // arrived.
  if (overflow || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE || code == CURLE_WRITE_ERROR)
    return HttpsGetStatus::kReadFailed;
  return HttpsGetStatus::kRequestFailed;
}

}  // namespace oskel
