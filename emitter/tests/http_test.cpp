/*
 * Checks the path from a server address text to a delivered queue, first piece by piece and then
 * through the emitter. ResolveServerAddress parses the text, BuildRequest forms the bytes, Post
 * sends them and ReplyReader judges the answer. The flush tests then run an emitter against a
 * loopback peer that records requests and gives a chosen reply. Their fixture uses a strategy that
 * does not flush by itself, so the queue moves only when a test calls Flush, and a failed flush
 * must leave it whole.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "emitter/http.h"
#include "emitter/telvane.h"
#include "support.h"
#include "testsupport/loopback_server.h"

namespace telvane {
namespace {

// inet_ntop expects the address in network byte order, so the field is passed on as it is stored.
std::string Dotted(const ServerAddress& server) {
  char text[INET_ADDRSTRLEN];
  in_addr address{server.address};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// No colon means port 80, but a colon must be followed by a number. Leading blanks and trailing
// text around it are ignored, so ": 81x" gives 81. The number is reduced before it is checked:
// 65616 - 65536 = 80 is accepted, while 65536 becomes 0 and is refused just as ":0" is.
TEST(ServerAddressTest, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"10.1.2.3", true, "10.1.2.3", 80},
      {"10.1.2.3:65616", true, "10.1.2.3", 80},  // taken modulo 65536
      {"10.1.2.3: 81x", true, "10.1.2.3", 81},
      {"localhost", true, "127.0.0.1", 80},
      {"10.1.2.3:0", false, nullptr, 0},
      {"10.1.2.3:", false, nullptr, 0},
      {"10.1.2.3:abc", false, nullptr, 0},
      {"10.1.2.3:65536", false, nullptr, 0},
      {"", false, nullptr, 0},
      {":80", false, nullptr, 0},
  };
  for (const Case& c : cases) {
    ServerAddress server;
    ASSERT_EQ(ResolveServerAddress(c.text, server), c.ok) << c.text;
    if (!c.ok) continue;
    if (std::string(c.text) == "localhost") {
      EXPECT_EQ(Dotted(server).rfind("127.", 0), 0u);
    } else {
      EXPECT_EQ(Dotted(server), c.address) << c.text;
    }
    // The port is held in network byte order and has to be converted before comparing.
    EXPECT_EQ(ntohs(server.port), c.port) << c.text;
  }
}

// An empty target becomes "/", and lines end in a bare line feed. The peer relies on these exact
// bytes to find the body, so the whole text is compared.
TEST(PostTest, RequestBytes) {
  ServerAddress server;
  ASSERT_TRUE(ResolveServerAddress("127.0.0.1:80", server));
  EXPECT_EQ(BuildRequest(server, "", "abc"),
            "POST / HTTP/1.1\nAccept-Language: en-us\nUser-Agent: Zell Emitter/1.0\nHost: 127.0.0.1:80\n"
            "Content-Length: 3\nConnection: close\n\nabc");
  // A four-digit length shows that the number is written without separators.
  const std::string body(1234, 'b');
  EXPECT_NE(BuildRequest(server, "x", body).find("\nContent-Length: 1234\n"), std::string::npos);
}

// A line break in the target would end the request line early and turn the rest into header lines.
// Post returns kBadTarget for either break character, and the peer must have recorded nothing.
TEST(PostTest, TargetWithLineBreaksIsRefusedBeforeConnecting) {
  testsupport::LoopbackServer peer;
  ServerAddress server;
  ASSERT_TRUE(ResolveServerAddress(peer.address(), server));
  for (const char* target : {"post\r\nX-Injected: 1", "post\nHost: elsewhere", "a\rb"})
    EXPECT_EQ(Post(server, target, "abc", 1000), kBadTarget) << target;
  EXPECT_TRUE(peer.requests().empty());
}

// Feeds one byte at a time, so line ends and header names arrive split at each possible place.
// Feed returns true once the reply is complete; without a Content-Length only the close can end
// it, and Result then decides from what arrived.
TEST(ReplyReaderTest, RepliesInPieces) {
  struct Case {
    std::string reply;
    bool complete;  // done before the peer closes
    int32_t result;
  };
  // Header names match in any case and bare line feeds are accepted. A status such as "2x0" is
  // refused, while a close before the first byte counts as success.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 0},
      {"HTTP/1.0 201 Created\ncontent-length:0\n\n", true, 0},
      {"HTTP/1.1 200 OK\r\n\r\nbody until close", false, 0},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true, kServerRefused},
      {"HTTP/1.1 2x0 OK\r\n\r\n", false, kServerRefused},
      {"HTTP/1.1 200 OK\r\nContent-Le", false, 0},  // closed inside the headers: the status decides
      {"", false, 0},
  };
  for (const Case& c : cases) {
    ReplyReader reader;
    bool done = false;
    for (char byte : c.reply) {
      // A reply must not be reported complete before its last byte.
      ASSERT_FALSE(done) << c.reply;
      done = reader.Feed(&byte, 1);
    }
    EXPECT_EQ(done, c.complete) << c.reply;
    EXPECT_EQ(reader.Result(), c.result) << c.reply;
  }
  // Up to 100000 bytes without a line end: the reader has to give up by itself and refuse the
  // reply, or a peer could keep it reading without limit.
  ReplyReader flood;
  const std::string line(1000, 'h');
  bool done = false;
  for (int i = 0; i < 100 && !done; ++i) done = flood.Feed(line.data(), line.size());
  EXPECT_TRUE(done);
  EXPECT_EQ(flood.Result(), kServerRefused);
}

class ServerFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.StartUp();
    // Goes in before Initialize, which takes its settings from the configuration.
    Config().Set("ServerTimeout", "300");
    emitter_ = static_cast<Emitter*>(Telvane_GetComponentFactory()->CreateEmitter());
    emitter_->Initialize();
    emitter_->SetSendStrategy(7);  // flushes only when asked
    emitter_->SetGameID("g");
    emitter_->SetGameSessionID("s");
    emitter_->SetAuthorizationContext("a");
    // Has no leading slash; the request is expected to show "/post/here".
    emitter_->SetServerTarget("post/here");
  }
  void TearDown() override {
    emitter_->Initialize();  // drops what is left, so the release sends nothing
    emitter_->Release();
  }
  // Returns void because ASSERT_EQ can only be used in such a function. The numbers from 0 upwards
  // make the messages differ, so a change of order would show in the text.
  void Queue(int messages) {
    for (int i = 0; i < messages; ++i) {
      Component* object = Telvane_GetComponentFactory()->CreateGameUpdateMessage();
      auto* message = static_cast<GameUpdateMessage*>(object);
      message->SetItem("n", int32_t{i});
      int32_t error = -1;
      emitter_->SendGameMessage(message, &error);
      ASSERT_EQ(error, 0);
      // The queue does not need the message object once the send has returned.
      object->Release();
    }
  }
  int32_t Flush() {
    int32_t error = -1;
    emitter_->Flush(&error);
    return error;
  }
  std::string LastError() {
    char buffer[128];
    return Telvane_GetExceptionMessage(buffer, sizeof buffer);
  }
  test::Home home_;
  Emitter* emitter_ = nullptr;
};

TEST_F(ServerFlushTest, PostsTheQueueAsOneRequest) {
  testsupport::LoopbackServer server;
  emitter_->SetServerAddress(server.address().c_str());
  Queue(3);
  // Taken before the flush, which empties the queue. The three messages must arrive as one body of
  // exactly this text.
  const std::string body = emitter_->QueuedText();
  EXPECT_EQ(Flush(), 0);
  EXPECT_EQ(emitter_->QueuedCount(), 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "POST /post/here HTTP/1.1\nAccept-Language: en-us\nUser-Agent: Zell Emitter/1.0\n"
                         "Host: " + server.address() + "\nContent-Length: " + std::to_string(body.size()) +
                         "\nConnection: close\n\n" + body);
  // An empty queue is not posted.
  EXPECT_EQ(Flush(), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A 2xx status or a close without a reply clears the queue; another status, a reply that is not
// HTTP or silence keeps both messages.
TEST_F(ServerFlushTest, RepliesDecideSuccess) {
  std::string long_reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  // Pads the headers and body together to 1024 bytes. The next reply has 1024 bytes of body alone,
  // so it is longer in total.
  long_reply.resize(1024, 'z');  // exactly 1024 bytes, ended by the close
  std::string announced = "HTTP/1.1 202 Accepted\r\nContent-Length: 1024\r\n\r\n";
  announced.append(1024, 'y');
  struct Case {
    const char* name;
    std::string reply;
    bool answer;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 0, nullptr},
      {"1024 bytes", long_reply, true, 0, nullptr},
      {"1024-byte body", announced, true, 0, nullptr},
      {"close without reply", "", true, 0, nullptr},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true, kTransmitException,
       "Server refused the messages"},
      {"not HTTP", "hello\n\n", true, kTransmitException, "Server refused the messages"},
      {"no answer", "", false, kTransmitException, "Socket receive error"},
  };
  for (const Case& c : cases) {
    testsupport::LoopbackServer server(c.reply, c.answer);
    emitter_->SetServerAddress(server.address().c_str());
    Queue(2);
    EXPECT_EQ(Flush(), c.code) << c.name;
    // Exactly one request even on failure: a flush does not try again by itself.
    EXPECT_EQ(server.requests().size(), 1u) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(emitter_->QueuedCount(), 0) << c.name;
    } else {
      EXPECT_EQ(emitter_->QueuedCount(), 2) << c.name;
      EXPECT_EQ(LastError(), c.text) << c.name;
    }
    // Drops the two messages a failed case keeps; without this the next case would count four. The
    // settings it resets are made again.
    emitter_->Initialize();
    emitter_->SetSendStrategy(7);
    emitter_->SetGameID("g");
    emitter_->SetGameSessionID("s");
    emitter_->SetAuthorizationContext("a");
  }
}

TEST_F(ServerFlushTest, FailedFlushKeepsTheQueueForTheNextOne) {
  // A port that nobody listens on.
  uint16_t closed_port;
  {
    // Borrows a port that was free a moment ago; the server is gone at the end of the block, so
    // connecting to it fails.
    testsupport::LoopbackServer gone;
    closed_port = gone.port();
  }
  emitter_->SetServerAddress(("127.0.0.1:" + std::to_string(closed_port)).c_str());
  Queue(2);
  const std::string queued = emitter_->QueuedText();
  EXPECT_EQ(Flush(), kTransmitException);
  EXPECT_EQ(LastError(), "Socket connection error");

  // Port 0 does not parse, so this flush fails with a different error and still leaves the queue
  // alone.
  emitter_->SetServerAddress("127.0.0.1:0");
  EXPECT_EQ(Flush(), kTransmitException);
  EXPECT_EQ(LastError(), "Invalid server address");
  EXPECT_EQ(emitter_->QueuedCount(), 2);

  testsupport::LoopbackServer server;
  emitter_->SetServerAddress(server.address().c_str());
  Queue(1);
  const std::string all = emitter_->QueuedText();
  // The new message is added behind the two that failed, so the earlier text is a prefix of the
  // whole.
  EXPECT_EQ(all.rfind(queued, 0), 0u);
  EXPECT_EQ(Flush(), 0);
  ASSERT_EQ(server.requests().size(), 1u);
  // The body is the tail of the request, so its last all.size() bytes must be the complete queue.
  EXPECT_EQ(server.requests()[0].substr(server.requests()[0].size() - all.size()), all);
}

// The address is checked before the empty queue is noticed. With a valid address the same flush
// succeeds without a request.
TEST_F(ServerFlushTest, EmptyQueueWithBadAddressStillFails) {
  emitter_->SetServerAddress("1.2.3.4:x");
  EXPECT_EQ(Flush(), kTransmitException);
  EXPECT_EQ(LastError(), "Invalid server address");
}

// With both destinations set, the flush goes to the file and the server sees nothing. An empty
// file name hands the next flush to the server.
TEST_F(ServerFlushTest, OutputFileTakesPrecedenceUntilCleared) {
  testsupport::LoopbackServer server;
  emitter_->SetServerAddress(server.address().c_str());
  emitter_->SetOutputFile(home_.path("out.xml").c_str());
  Queue(1);
  EXPECT_EQ(Flush(), 0);
  EXPECT_TRUE(server.requests().empty());
  emitter_->SetOutputFile("");
  Queue(1);
  EXPECT_EQ(Flush(), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace telvane
