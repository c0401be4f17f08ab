/*
 * Fetches one URL on the calling thread with libcurl and tells the page's script how far it has
 * got. Run makes one transfer per hop and follows redirects itself, so Allowed judges each new
 * address before Perform opens it. During a transfer curl hands headers and body to OnHeader and
 * OnData, which collect the text and the byte counts that Status and Complete pass on. The host's
 * messages are handled in between, so other code of the program can run before the call returns.
 */
#include "browser/url_request.h"

#include <curl/curl.h>
#include <strings.h>

#include <span>

#include "platform/bstr.h"
#include "platform/dispatch_table.h"
#include "platform/variant.h"

namespace lumora {
namespace {

using platform::Variant;

// More redirects than this end the transfer with a failure.
constexpr int kMaxRedirects = 10;

class Transfer {
 public:
  // Keeps a reference, so the request must outlive the transfer. The POST flag is copied because a
  // redirect changes it.
  explicit Transfer(const UrlRequest& request) : request_(request), post_(request.post) {}

  bool Run() {
    std::string url = request_.url + request_.extradata;
    // Hop 0 is the first address, so up to 11 transfers run: ten redirects are followed, and an
    // eleventh ends the loop with a failure.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
      if (!Allowed(url)) return false;
      Status(kFindingResource, 0, 0);
      Status(kConnecting, 0, 0);
      long code = 0;
      std::string next;
      if (!Perform(url, &code, &next)) return false;
      // A 3xx answer without a target, such as a plain 304, is not followed and counts as success
      // below.
      if (code >= 300 && code < 400 && !next.empty()) {
        // After a redirect a POST goes on as a GET, for good.
        Status(kRedirecting, 0, 0);
        post_ = false;
        url = next;
        response_.clear();
        continue;
      }
      // The error page's body has already been reported as downloading, but its text never reaches
      // requestcomplete.
      if (code >= 400) return false;
      Status(kEndingDownload, received_, received_);
      Complete();
      return true;
    }
    return false;
  }

 private:
  bool Allowed(const std::string& url) const {
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    // Without flags curl guesses no scheme, so text such as "not a url" fails here, leaves the
    // scheme empty and is refused. File URLs are also refused when the request has no mayReadFile.
    const bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const std::string text = ok ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (text == "http" || text == "https") return true;
    return text == "file" && request_.mayReadFile && request_.mayReadFile(url);
  }

  bool Perform(const std::string& url, long* code, std::string* next) {
    CURL* easy = curl_easy_init();
    if (!easy) return false;
    curl_slist* headers = nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Curl must not follow redirects by itself, or their targets would skip Allowed.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    headers = curl_slist_append(headers, "Expect:");
    if (post_) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // The explicit size keeps zero bytes in the body. Curl does not copy the body, so it has to
      // stay unchanged until the transfer ends.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request_.formdata.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.formdata.c_str());
      // A POST without a body sends no Content-Type.
      headers = curl_slist_append(headers, request_.formdata.empty()
                                               ? "Content-Type:"
                                               : "Content-Type: application/x-www-form-urlencoded");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Counts start afresh for each hop, so a redirect's own body does not add to the final page's
    // progress.
    received_ = 0;
    expected_ = 0;
    began_ = false;

    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    int running = 1;
    CURLcode result = CURLE_OK;
    while (running) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      // Waits 10 ms at most, so messages are still handled while the network is silent.
      if (running) curl_multi_poll(multi, nullptr, 0, 10, nullptr);
      Pump();
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, code);
    // The address belongs to the easy handle, so it is copied before the cleanup below.
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) *next = location;
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    // Curl gives no response code for files, so a file that was read is set to 200 to pass the
    // checks in Run. For HTTP a code of 0 means no answer came, which is a failure.
    return result == CURLE_OK && (url.rfind("file:", 0) == 0 ? (*code = 200, true) : *code != 0);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->Pump();
    const std::string line(data, size * count);
    constexpr const char* kLength = "content-length:";
    // 15 is the length of "content-length:". Without that header the expected size stays 0.
    if (line.size() > 15 && strncasecmp(line.c_str(), kLength, 15) == 0)
      transfer->expected_ = static_cast<int32_t>(std::strtol(line.c_str() + 15, nullptr, 10));
    return size * count;
  }

  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->Pump();
    const size_t bytes = size * count;
    if (!transfer->began_) {
      transfer->began_ = true;
      transfer->Status(kBeginningDownload, 0, transfer->expected_);
    }
    // With a length of 1000 and pieces of 400, 400 and 200 bytes, the script is told 0, 400, 800
    // and 1000 of 1000. Returning fewer bytes than were given would make curl abort.
    transfer->response_.append(data, bytes);
    transfer->received_ += static_cast<int32_t>(bytes);
    transfer->Status(kDownloading, transfer->received_, transfer->expected_);
    return bytes;
  }

  void Pump() {
    if (request_.pumpMessages) request_.pumpMessages();
  }

  void Status(int32_t status, int32_t progress, int32_t progressMax) {
    if (!request_.callback) return;
    // The array holds the maximum before the progress, unlike this method's parameters.
    const platform::VARIANT arguments[3] = {Variant::Int(status), Variant::Int(progressMax), Variant::Int(progress)};
    Variant ignored;
    platform::InvokeByName(request_.callback, u"requeststatus", platform::DISPATCH_METHOD, arguments, &ignored);
  }

  void Complete() {
    if (!request_.callback) return;
    Variant text = Variant::Text(platform::Cp1252ToUtf16(response_));
    Variant ignored;
    platform::InvokeByName(request_.callback, u"requestcomplete", platform::DISPATCH_METHOD,
                           std::span<const platform::VARIANT>(static_cast<const platform::VARIANT*>(&text), 1), &ignored);
  }

  const UrlRequest& request_;
  bool post_;
  std::string response_;
  int32_t received_ = 0;
  int32_t expected_ = 0;
  bool began_ = false;
};

}  // namespace

bool RunUrlRequest(const UrlRequest& request) { return Transfer(request).Run(); }

}  // namespace lumora
