/*
 * Trades a user name, password and service id for a result object by way of one HTTPS GET. The
 * Authorize overloads meet in Run, which creates the result, has CheckArguments copy the input
 * into members, lets SendRequest fetch the text into reply_, and passes that to ParseReply. A
 * failure before a reply exists ends in one fixed code and text. The request lives in the client's
 * members, so one client must not serve two calls at once.
 */
#include <exception>
#include <new>

#include "login/https_get.h"
#include "login/oskel.h"
#include "login/reply_parser.h"
#include "login/settings.h"

namespace oskel {
namespace {

constexpr const char* kFailureCode = "INV-199";
constexpr const char* kFailureText = "Unable to connect to service";

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Every octet but the unreserved characters becomes %XX (upper-case hex), so
// that a value can never add or change a query parameter. Appends to `out`
// without a temporary, so a caller that reserved room leaves no copy behind.
void AppendPercentEncoded(std::string& out, const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  // The unsigned type matters for octets above 127: a negative char would make c >> 4 negative and
  // index before kHex. Octet 0xE9 gives 14 and 9, thus %E9; a blank gives %20, not '+'.
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string PercentEncode(const std::string& value) {
  std::string out;
  AppendPercentEncoded(out, value);
  return out;
}

// The service path may hold '/' between segments; anything else outside the
// unreserved set is encoded so the path cannot start a query or fragment.
std::string EncodePath(const std::string& path) {
  // The result starts with one slash whether or not the path does, and an empty path gives "/".
  // For "/a b/c", start is 1, the segments "a b" and "c" are encoded apart, and the result is
  // "/a%20b/c".
  std::string out = "/";
  size_t start = path.empty() || path.front() != '/' ? 0 : 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out += PercentEncode(path.substr(start, slash - start));
    if (slash < path.size()) out += '/';
    start = slash + 1;
  }
  return out;
}

// Writes through a volatile pointer, since plain writes to a buffer about to be dropped may be
// optimised away. The loop must come before clear(), which sets the size it runs to.
void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

}  // namespace
}  // namespace oskel

using namespace oskel;

// ---- AuthorizeResult ----------------------------------------------------

Component* AuthorizeResult::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kAuthorizeResultId});
}

AuthorizeResult::~AuthorizeResult() = default;

bool AuthorizeResult::IsValid() { return valid_; }
const char* AuthorizeResult::GetReasonCode() { return reason_code_.c_str(); }
const char* AuthorizeResult::GetReasonText() { return reason_text_.c_str(); }
const char* AuthorizeResult::GetReasonUrl() { return reason_url_.c_str(); }
const char* AuthorizeResult::GetTicket() { return ticket_.c_str(); }
void AuthorizeResult::SetReasonCode(std::string code) { reason_code_ = std::move(code); }
void AuthorizeResult::SetReasonText(std::string text) { reason_text_ = std::move(text); }

// Keys and the word TRUE match by exact case, so "Valid=true" is a refusal. A key the reply lacks
// leaves its field as it was, so call this on a new result, as Run does.
void AuthorizeResult::ParseReply(const std::string& reply) {
  try {
    const auto pairs = AuthorizeReplyParser::Parse(reply);
    auto take = [&pairs](const char* key, std::string& field) {
      auto found = pairs.find(key);
      if (found != pairs.end()) field = found->second;
    };
    take("Valid", valid_value_);
    valid_ = valid_value_ == "TRUE";
    take("reasoncode", reason_code_);
    take("reasontext", reason_text_);
    take("reasonurl", reason_url_);
    take("Ticket", ticket_);
  } catch (const std::exception& failure) {
    // Needed because valid_ may already be true when a later take runs out of memory.
    valid_ = false;
    reason_text_ = failure.what();
  } catch (...) {
    valid_ = false;
    reason_text_ = "An unknown exception occured in Oskel.dll. Please contact Product Support.";
  }
}

// ---- AuthorizeClient ----------------------------------------------------

Component* AuthorizeClient::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {kAuthorizeClientId});
}

AuthorizeClient::~AuthorizeClient() { ForgetPassword(); }

AuthorizeResult* AuthorizeClient::Authorize(const char* user, const char* password, const char* serviceId,
                                            const char* baseService, const char* server) {
  return Run(user, password, serviceId, baseService, server, false);
}

// The null pointers are not read: with from_registry true, CheckArguments skips them and
// ReadLoginSettings starts from its defaults.
AuthorizeResult* AuthorizeClient::Authorize(const char* user, const char* password, const char* serviceId) {
  return Run(user, password, serviceId, nullptr, nullptr, true);
}

AuthorizeResult* AuthorizeClient::Authorize(const char* user, const char* password, const char* serviceId,
                                            int) {
  return Run(user, password, serviceId, nullptr, nullptr, true);
}

// Returns the code of the first missing argument; each accepted one is copied before the next is
// looked at. With a password but no service id, password_ is already filled when kNoServiceId
// comes back, so Run must wipe it on failure too.
int32_t AuthorizeClient::CheckArguments(const char* user, const char* password, const char* serviceId,
                                        const char* baseService, const char* server, bool from_registry) {
  if (!from_registry) {
    if (Empty(baseService)) return kNoBaseService;
    base_service_ = baseService;
    if (Empty(server)) return kNoServer;
    server_ = server;
  }
  if (Empty(user)) return kNoUser;
  user_ = user;
  if (Empty(password)) return kNoPassword;
  password_ = password;
  if (Empty(serviceId)) return kNoServiceId;
  service_id_ = serviceId;
  return kOk;
}

int32_t AuthorizeClient::SendRequest(bool from_registry) {
  // HttpsGet appends, and the parser keeps the first value of a key, so text left from an earlier
  // login would win over the new reply.
  reply_.clear();
  const LoginSettings settings = ReadLoginSettings(from_registry, server_, base_service_);
  server_ = settings.server;
  base_service_ = settings.base_service;

  HttpsGetRequest request;
  request.host = settings.server;
  request.port = settings.port;
  request.ca_file = settings.ca_file;
  request.timeout_seconds = settings.timeout_seconds;
  request.retry_once_on_tls_failure = settings.ssl_retry;
  // The query holds the password: one buffer with room for the longest
  // encoding, so that no reallocation or temporary leaves a copy behind.
  std::string& query = request.path_and_query;
  query = EncodePath(settings.base_service);
  // An octet grows to at most three characters, and the fixed names and version take 10 + 10 + 11
  // + 12 = 43 of the 64 spare ones.
  query.reserve(query.size() + 64 + 3 * (user_.size() + password_.size() + service_id_.size()));
  query += "?username=";
  AppendPercentEncoded(query, user_);
  query += "&password=";
  AppendPercentEncoded(query, password_);
  query += "&serviceID=";
  AppendPercentEncoded(query, service_id_);
  query += "&version=2.0";
  const HttpsGetStatus status = HttpsGet(request, reply_);
  Wipe(request.path_and_query);
  switch (status) {
    case HttpsGetStatus::kOk: return kOk;
    case HttpsGetStatus::kReadFailed: return kReadFailed;
    case HttpsGetStatus::kRequestFailed: break;
  }
  return kRequestFailed;
}

void AuthorizeClient::ForgetPassword() { Wipe(password_); }

// Gives back a new object that the client does not keep; null means only that this object could
// not be allocated.
AuthorizeResult* AuthorizeClient::Run(const char* user, const char* password, const char* serviceId,
                                      const char* baseService, const char* server, bool from_registry) {
  AuthorizeResult* result = new (std::nothrow) AuthorizeResult();
  if (result == nullptr) return nullptr;
  // Nothing is thrown to the caller: running out of memory anywhere below
  // ends in the connect failure (an invalid result in any case).
  int32_t code = kRequestFailed;
  try {
    code = CheckArguments(user, password, serviceId, baseService, server, from_registry);
    if (code == kOk) code = SendRequest(from_registry);
  } catch (...) {
    code = kRequestFailed;
  }
  ForgetPassword();
  // kOk means that a reply arrived, not that the login was accepted; ParseReply decides that.
  if (code == kOk) {
    result->ParseReply(reply_);
    return result;
  }
  // Copying these texts may itself run out of memory; the result then goes back with valid_ still
  // false.
  try {
    result->SetReasonCode(kFailureCode);
    result->SetReasonText(kFailureText);
  } catch (...) {
  }
  return result;
}
