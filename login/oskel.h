// The login client: trades a user name, password and service id for a
// login ticket from the online service over HTTPS.
//
// The host takes one AuthorizeClient from OskelLib_GetAuthorize and calls it
// through its table of virtual operations; the slot order below is part of
// the interface. Both classes are components: released with Release.
#pragma once

#include <cstdint>
#include <string>

#include "component.h"

#define OSKEL_API __attribute__((visibility("default")))

namespace oskel {
inline constexpr int32_t kAuthorizeClientId = 101;
inline constexpr int32_t kAuthorizeResultId = 102;
}  // namespace oskel

// The outcome of one login: a validity flag, a reason and a ticket. The text
// pointers stay valid as long as the object.
class AuthorizeResult : public Component {
 public:
  AuthorizeResult() = default;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  ~AuthorizeResult() override;

  virtual bool IsValid();                          // slot 7
  virtual const char* GetReasonCode();             // slot 8
  virtual const char* GetReasonText();             // slot 9
  virtual const char* GetReasonUrl();              // slot 10
  virtual const char* GetTicket();                 // slot 11
  virtual void SetReasonCode(std::string code);    // slot 12
  virtual void SetReasonText(std::string text);    // slot 13

  // Fills the result from the reply text of the login service.
  void ParseReply(const std::string& reply);

 private:
  bool valid_ = false;
  std::string reason_code_;
  std::string reason_text_;
  std::string ticket_;
  std::string reason_url_;
  std::string valid_value_;  // the raw value of "Valid"
};

class AuthorizeClient : public Component {
 public:
  AuthorizeClient() = default;
  Component* QueryInterface(int32_t interface_id, int32_t* error) override;
  ~AuthorizeClient() override;

  // Slot 7: logs in at the given service path and server.
  virtual AuthorizeResult* Authorize(const char* user, const char* password, const char* serviceId,
                                     const char* baseService, const char* server);
  // Slot 8: logs in at the server and path of the settings.
  virtual AuthorizeResult* Authorize(const char* user, const char* password, const char* serviceId);
  // Slot 9: as slot 8; the last argument is ignored.
  virtual AuthorizeResult* Authorize(const char* user, const char* password, const char* serviceId, int);

 private:
  // Internal codes of a failed login (never passed to the caller).
  enum : int32_t {
    kOk = 0,
    kNoUser = -1,
    kNoPassword = -2,
    kNoServiceId = -3,
    kRequestFailed = -43,
    kReadFailed = -44,
    kNoServer = -48,
    kNoBaseService = -49,
  };

  AuthorizeResult* Run(const char* user, const char* password, const char* serviceId, const char* baseService,
                       const char* server, bool from_registry);
  int32_t CheckArguments(const char* user, const char* password, const char* serviceId,
                         const char* baseService, const char* server, bool from_registry);
  int32_t SendRequest(bool from_registry);
  void ForgetPassword();

  std::string user_;
  std::string password_;  // held only for the length of one request
  std::string service_id_;
  std::string reply_;
  std::string server_;
  std::string base_service_;
};

extern "C" OSKEL_API AuthorizeClient* OskelLib_GetAuthorize();
