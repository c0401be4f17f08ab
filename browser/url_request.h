// One URL request of a page: a GET, or a POST of form data, run to its end
// inside the call, with the page's "requeststatus" and "requestcomplete"
// script callbacks and the host's message loop run in every transfer
// callback.
#pragma once
#include <functional>
#include <string>

#include "platform/com.h"

namespace lumora {

// Transfer status numbers handed to requeststatus.
enum RequestStatus : int32_t {
  kFindingResource = 1,
  kConnecting = 2,
  kRedirecting = 3,
  kBeginningDownload = 4,
  kDownloading = 5,
  kEndingDownload = 6,
};

struct UrlRequest {
  bool post = false;
  std::string url;        // narrow (system code page) text
  std::string formdata;   // the POST body
  std::string extradata;  // appended to the URL when not empty
  platform::IDispatch* callback = nullptr;  // the page's script object, may be null
  // Runs the thread's message loop; called first in every transfer callback.
  std::function<void()> pumpMessages;
  // Whether a file URL may be read (the front end's own files).
  std::function<bool(const std::string& url)> mayReadFile;
};

// True when the transfer ended with success (HTTP status below 400 after
// redirects); then requestcomplete has been called with the response text.
bool RunUrlRequest(const UrlRequest& request);

}  // namespace lumora
