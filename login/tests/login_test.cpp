/*
 * Drives the login client end to end against a loopback TLS server and checks the request it
 * sends, the reply it parses and the ways it fails. Most tests start a server, write its port into
 * the settings key, call Authorize and inspect the result, which they must release. Failures of
 * different origin share one outcome, INV-199, so the server's request count is what shows whether
 * the user name and password ever left the client. The last tests read the settings directly,
 * without a server.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "login/oskel.h"
#include "login/settings.h"
#include "login/tests/login_fixture.h"
#include "login/tests/tls_server.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace oskel {
namespace {

using testing::TlsTestServer;

// The shared login fixture, with a client of its own.
class LoginTest : public testing::LoginFixture {
 protected:
  // Checks the common failure result and takes over the caller's reference. Release returning 0
  // shows that nobody else still holds the result. An ASSERT in here leaves only this helper, so
  // the calling test goes on.
  static void ExpectConnectFailure(AuthorizeResult* result) {
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->IsValid());
    EXPECT_STREQ(result->GetReasonCode(), "INV-199");
    EXPECT_STREQ(result->GetReasonText(), "Unable to connect to service");
    EXPECT_STREQ(result->GetTicket(), "");
    EXPECT_EQ(result->Release(), 0);
  }

  AuthorizeClient client_;
};

TEST_F(LoginTest, ExportMakesAClientThatAnswersItsIds) {
  // RTLD_NOW resolves every function symbol at load time, so a missing one fails here with a
  // dlerror text and not later in the middle of a call.
  void* library = dlopen(OSKEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto get = reinterpret_cast<AuthorizeClient* (*)()>(dlsym(library, "OskelLib_GetAuthorize"));
  ASSERT_NE(get, nullptr);
  AuthorizeClient* client = get();
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->Supports(0));
  EXPECT_TRUE(client->Supports(kAuthorizeClientId));
  EXPECT_FALSE(client->Supports(kAuthorizeResultId));
  // Starts at a value other than 0, so that the check below proves QueryInterface wrote to it.
  int32_t error = 5;
  EXPECT_EQ(client->QueryInterface(kAuthorizeResultId, &error), nullptr);
  EXPECT_EQ(error, 0);
  // The empty password makes the call fail before any connection, so this test needs neither
  // settings nor a server.
  AuthorizeResult* result = client->Authorize("user", "", "svc");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->Supports(kAuthorizeResultId));
  EXPECT_FALSE(result->Supports(kAuthorizeClientId));
  EXPECT_EQ(client->Release(), 0);
  // The result outlives the client.
  EXPECT_STREQ(result->GetReasonCode(), "INV-199");
  // The result's code lives in the loaded library, so it has to be released before dlclose.
  EXPECT_EQ(result->Release(), 0);
  dlclose(library);
}

TEST_F(LoginTest, MissingArgumentsFailWithoutARequest) {
  // The server would accept the login, so a count of 0 at the end can only come from the argument
  // checks and not from a failed connection.
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kReply, "Valid=TRUE\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  ExpectConnectFailure(client_.Authorize("user", "", "svc"));
  ExpectConnectFailure(client_.Authorize(nullptr, "pw", "svc", 0));
  ExpectConnectFailure(client_.Authorize("user", "pw", ""));
  ExpectConnectFailure(client_.Authorize("user", "pw", "svc", "Oskel", ""));
  ExpectConnectFailure(client_.Authorize("user", "pw", "svc", nullptr, "localhost"));
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(LoginTest, GoodCertificateGivesTheParsedReplyAndAnEncodedQuery) {
  // The body also holds a comment line and a second Ticket, of which the first has to win.
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kReply,
                       "# reply\nValid=TRUE\nTicket=TICKET-42\nTicket=second\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  // Each argument holds characters with a meaning in a URL: the blank must arrive as %20, "&" as
  // %26, "=" as %3D and "/" as %2F. Unencoded, "p&q=r" would end the password at "p" and add a
  // parameter q.
  AuthorizeResult* result = client_.Authorize("a b", "p&q=r", "svc/1");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsValid());
  EXPECT_STREQ(result->GetTicket(), "TICKET-42");
  EXPECT_STREQ(result->GetReasonCode(), "");
  result->Release();
  const std::string request = server.last_request();
  // rfind with position 0 can match only at the start, so this is a "starts with" test that does
  // not search the rest of the request.
  EXPECT_EQ(request.rfind("GET /Oskel?username=a%20b&password=p%26q%3Dr&serviceID=svc%2F1&version=2.0 HTTP/1.0\r\n",
                          0),
            0u)
      << request;
  EXPECT_NE(request.find("User-Agent: Oskel\r\n"), std::string::npos) << request;
  // The request names no accept types.
  EXPECT_EQ(request.find("Accept:"), std::string::npos) << request;
}

TEST_F(LoginTest, GivenServerAndServicePathAreUsed) {
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kReply, "Valid=TRUE\n");
  ASSERT_TRUE(server.ok());
  // The configured host cannot be resolved, so a valid result proves that the host passed to
  // Authorize was used. Port and CA file still come from the settings, and the good certificate
  // also names 127.0.0.1.
  WriteSettings(server.port(), "no-such-host.invalid");
  AuthorizeResult* result = client_.Authorize("u", "p", "s", "login/v2", "127.0.0.1");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsValid());
  result->Release();
  // The slash in "login/v2" stays a path separator here, unlike the one in a query value, which is
  // encoded.
  EXPECT_EQ(server.last_request().rfind("GET /login/v2?username=u&", 0), 0u) << server.last_request();
}

TEST_F(LoginTest, ReplyOfExactlyOneChunkIsReadWhole) {
  std::string body = "Valid=TRUE\nTicket=";
  // The text so far has 18 characters and the final newline takes one more, which leaves 4000 - 18
  // - 1 = 3981 for the ticket. A read loop that mistakes a full last chunk for an unfinished or
  // empty reply would show here.
  const size_t ticket_length = 4000 - body.size() - 1;
  body += std::string(ticket_length, 'T') + "\n";
  ASSERT_EQ(body.size(), 4000u);
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kReply, body);
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  AuthorizeResult* result = client_.Authorize("u", "p", "s");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsValid());
  EXPECT_EQ(std::string(result->GetTicket()), std::string(ticket_length, 'T'));
  result->Release();
}

TEST_F(LoginTest, CertificateProblemsGiveTheConnectFailure) {
  // Each case breaks one check alone: the first certificate comes from the trusted CA but names
  // another host, the second names localhost but is signed only by itself.
  struct Case {
    const char* name;
    std::filesystem::path cert, key;
  } cases[] = {{"wrong host name", certs_.wrong_host_cert, certs_.wrong_host_key},
               {"untrusted issuer", certs_.self_signed_cert, certs_.self_signed_key}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(c.cert, c.key, TlsTestServer::Mode::kReply, "Valid=TRUE\nTicket=x\n");
    ASSERT_TRUE(server.ok());
    WriteSettings(server.port());
    ExpectConnectFailure(client_.Authorize("u", "p", "s"));
    // The server counts a request only after reading it whole, so 0 means that the handshake was
    // refused before the password was sent.
    EXPECT_EQ(server.requests(), 0);
  }
}

TEST_F(LoginTest, RetrySettingResendsWithChecksStillOn) {
  TlsTestServer server(certs_.self_signed_cert, certs_.self_signed_key, TlsTestServer::Mode::kReply, "Valid=TRUE\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  platform::HKEY key = nullptr;
  // Opens the key that WriteSettings has just created and adds one value to it; the port and CA
  // file written there stay in force.
  ASSERT_EQ(platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, kSettingsKey, 0, platform::KEY_ALL_ACCESS, &key),
            platform::ERROR_SUCCESS);
  SetDword(key, "SSLRetry", 1);
  platform::RegCloseKey(key);
  ExpectConnectFailure(client_.Authorize("u", "p", "s"));
  // Even with the retry switched on, no request may reach a server whose certificate is not
  // trusted.
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(LoginTest, SilentServerFailsWithinTheTimeout) {
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kNeverAnswer, "");
  ASSERT_TRUE(server.ok());
  // One second for the client against a limit of five below, which leaves room for a slow machine
  // but still catches a client that waits without end.
  WriteSettings(server.port(), "localhost", 1);
  const auto start = std::chrono::steady_clock::now();
  ExpectConnectFailure(client_.Authorize("u", "p", "s"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LoginTest, ServerNamesThatWouldChangeTheUrlAreRefused) {
  TlsTestServer server(certs_.good_cert, certs_.good_key, TlsTestServer::Mode::kReply, "Valid=TRUE\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  // The hosts try to add a path and query, a user part, a second port and a blank. The first three
  // would still lead to localhost if pasted into a URL, so only a refusal keeps the count at 0.
  for (const char* host : {"localhost/evil?", "user@localhost", "localhost:1", "local host"})
    ExpectConnectFailure(client_.Authorize("u", "p", "s", "Oskel", host));
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(LoginTest, SettingsDefaultsWithoutTheKey) {
  // No WriteSettings call comes before this, so the key does not exist. The given names differ
  // from the defaults to show that they are ignored when reading from the registry.
  LoginSettings fromRegistry = ReadLoginSettings(true, "given", "given-path");
  EXPECT_EQ(fromRegistry.server, DefaultServerHost());
  EXPECT_EQ(fromRegistry.base_service, "Oskel");
  EXPECT_FALSE(fromRegistry.ssl_retry);
  EXPECT_EQ(fromRegistry.port, 443u);
  EXPECT_GT(fromRegistry.timeout_seconds, 0u);
  // A caller's server and path are used even when the key is missing.
  LoginSettings given = ReadLoginSettings(false, "given", "given-path");
  EXPECT_EQ(given.server, "given");
  EXPECT_EQ(given.base_service, "given-path");
}

TEST_F(LoginTest, ZeroTimeoutSettingKeepsATimeout) {
  // A zero time-out would mean "wait for ever" to the HTTPS client.
  WriteSettings(443, "localhost", 0);
  // The stored 0 is replaced by the default of 30 seconds.
  EXPECT_EQ(ReadLoginSettings(true, "", "").timeout_seconds, kDefaultTimeoutSeconds);
}

}  // namespace
}  // namespace oskel
