// The login client under a watching allocator: no freed block of the calling
// thread may still hold the password, and running out of memory mid-call
// ends in a result or null, never an exception.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "login/oskel.h"
#include "login/settings.h"
#include "login/tests/login_fixture.h"
#include "login/tests/tls_server.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

// Only the test thread is watched: the loopback server sees the password
// in its own buffers, as any server does.
thread_local const char* t_secret = nullptr;
thread_local bool t_secret_seen = false;
thread_local long t_fail_in = -1;  // allocations left before one fails

void Inspect(void* block) {
  if (block == nullptr || t_secret == nullptr) return;
  if (memmem(block, malloc_usable_size(block), t_secret, strlen(t_secret)) != nullptr) t_secret_seen = true;
}

}  // namespace

// The replacement pairs malloc with free; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (t_fail_in >= 0 && t_fail_in-- == 0) throw std::bad_alloc();
  void* block = malloc(size ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (t_fail_in >= 0 && t_fail_in-- == 0) return nullptr;
  return malloc(size ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
void operator delete(void* block) noexcept {
  Inspect(block);
  free(block);
}
void operator delete(void* block, size_t) noexcept {
  Inspect(block);
  free(block);
}

namespace oskel {
namespace {

class LoginMemoryTest : public testing::LoginFixture {};

TEST_F(LoginMemoryTest, NoFreedBlockKeepsThePassword) {
  testing::TlsTestServer server(certs_.good_cert, certs_.good_key, testing::TlsTestServer::Mode::kReply,
                                "Valid=TRUE\nTicket=T\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  // Long enough to live on the heap, and made of characters that are sent
  // as they are.
  static const char kPassword[] = "Secret-Password-4711-of-the-player";
  AuthorizeClient* client = new AuthorizeClient();
  t_secret = kPassword;
  AuthorizeResult* result = client->Authorize("a-user-name-of-some-length", kPassword, "a-service-id-of-length");
  t_secret = nullptr;
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->IsValid());
  EXPECT_EQ(server.requests(), 1);
  EXPECT_FALSE(t_secret_seen);
  result->Release();
  client->Release();
}

TEST_F(LoginMemoryTest, RunningOutOfMemoryNeverThrows) {
  testing::TlsTestServer server(certs_.good_cert, certs_.good_key, testing::TlsTestServer::Mode::kReply,
                                "Valid=TRUE\nTicket=a-ticket-long-enough-for-the-heap\n");
  ASSERT_TRUE(server.ok());
  WriteSettings(server.port());
  AuthorizeClient client;
  bool completed = false;
  for (long fail_at = 0; fail_at < 1000 && !completed; ++fail_at) {
    AuthorizeResult* result = nullptr;
    t_fail_in = fail_at;
    try {
      result = client.Authorize("a-user-name-of-some-length", "a-password-of-some-length", "a-service-id-of-length");
    } catch (...) {
      t_fail_in = -1;
      ADD_FAILURE() << "exception with allocation " << fail_at << " failing";
      continue;
    }
    completed = t_fail_in >= 0;  // no allocation failed: the whole call ran
    t_fail_in = -1;
    if (result == nullptr) continue;
    if (result->IsValid()) {
      EXPECT_STREQ(result->GetTicket(), "a-ticket-long-enough-for-the-heap") << fail_at;
    }
    result->Release();
  }
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace oskel
