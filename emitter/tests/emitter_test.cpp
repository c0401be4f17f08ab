/*
 * Drives the emitter from its public factory down to the bytes it writes, with a file as the
 * destination so no server is needed. The fixture initializes an emitter, gives it ids and an
 * output file, and Send passes it one game message at a time. Messages wait in the queue until the
 * send strategy, an explicit Flush or a Release moves them to the file, so the tests watch
 * QueuedCount and the file text. Initialize has to come before the setters, because it drops the
 * queue and resets the settings.
 */
#include <gtest/gtest.h>

#include "emitter/signer.h"
#include "emitter/telvane.h"
#include "support.h"

namespace telvane {
namespace {

class EmitterTest : public ::testing::Test {
 protected:
  // Leaves the emitter ready to send under the standard strategy. The setters follow Initialize
  // because it replaces the game ID and the strategy with configured values.
  void SetUp() override {
    home_.StartUp();
    factory_ = Telvane_GetComponentFactory();
    emitter_ = static_cast<Emitter*>(factory_->CreateEmitter());
    emitter_->Initialize();
    emitter_->SetGameID("game");
    emitter_->SetGameSessionID("session");
    emitter_->SetAuthorizationContext("auth-secret");
    out_ = home_.path("out.xml");
    emitter_->SetOutputFile(out_.c_str());
  }
  // The null check serves the test that gives up the last emitter reference itself and then clears
  // the pointer.
  void TearDown() override {
    if (emitter_) emitter_->Release();
    for (Component* message : messages_) message->Release();
  }
  // The cast is unchecked, so T and the type id must name the same kind of message. The fixture
  // keeps the reference it gets here and gives it back in TearDown; tests must not release the
  // result.
  template <class T = GameUpdateMessage>
  T* Make(int32_t type = kGameUpdateMessageId) {
    auto* message = static_cast<T*>(factory_->CreateComponent(type, nullptr));
    messages_.push_back(message);
    return message;
  }
  // Starts from -99, so a send that leaves the error unwritten cannot pass for the success value
  // 0.
  int32_t Send(GameMessage* message) {
    int32_t error = -99;
    emitter_->SendGameMessage(message, &error);
    return error;
  }
  std::string Output() { return test::ReadText(out_); }
  // The text is copied into the returned string before the local buffer goes out of scope.
  std::string LastError() {
    char buffer[128];
    return Telvane_GetExceptionMessage(buffer, sizeof buffer);
  }

  test::Home home_;
  ComponentFactory* factory_ = nullptr;
  Emitter* emitter_ = nullptr;
  std::vector<Component*> messages_;
  std::string out_;
};

// Uses an emitter of its own, since the fixture's is already initialized. The error goes back to 0
// before each call, so each one has to report the failure itself.
TEST_F(EmitterTest, NothingWorksBeforeInitialize) {
  auto* fresh = static_cast<Emitter*>(factory_->CreateEmitter());
  int32_t error = 0;
  fresh->SendGameMessage(Make(), &error);
  EXPECT_EQ(error, kTransmitException);
  EXPECT_EQ(LastError(), "Emitter has not been initialized");
  error = 0;
  fresh->SendMessage(Make<Message>(kMessageId), &error);
  EXPECT_EQ(error, kTransmitException);
  error = 0;
  fresh->Flush(&error);
  EXPECT_EQ(error, kTransmitException);
  EXPECT_EQ(fresh->Release(), 0);
}

// An update alone stays queued and creates no file; the final message then sends both in queue
// order.
TEST_F(EmitterTest, StandardStrategyFlushesWithTheFinalMessage) {
  auto* update = Make();
  EXPECT_EQ(Send(update), 0);
  EXPECT_EQ(emitter_->QueuedCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(out_));
  // The message keeps the ids it was completed with; its own XML stays unsigned.
  EXPECT_EQ(update->LudarcProductID(), "game");
  EXPECT_EQ(update->SignatureKey(), TELVANE_DEFAULT_SIGNATURE_KEY);
  EXPECT_EQ(std::string(update->GetXml()).find("SIGNATURE"), std::string::npos);

  auto* final_message = Make<GameFinalMessage>(kGameFinalMessageId);
  // An id set on the message beforehand wins over the emitter's "game", which only fills in a
  // missing one.
  final_message->SetLudarcProductID("own");
  EXPECT_EQ(Send(final_message), 0);
  EXPECT_EQ(emitter_->QueuedCount(), 0);

  // Back to back, each signed with the key.
  std::string first = update->GetXml(), second = final_message->GetXml();
  // Sign changes the string it is given, so the expected text is built from copies and the
  // messages keep their unsigned XML.
  MessageSigner signer;
  signer.Sign(first, TELVANE_DEFAULT_SIGNATURE_KEY);
  signer.Sign(second, TELVANE_DEFAULT_SIGNATURE_KEY);
  EXPECT_EQ(Output(), first + second);
  EXPECT_NE(second.find("<LUDARCPRODUCTID>own</LUDARCPRODUCTID>"), std::string::npos);
}

// Sends up to five messages per case and notes which one empties the queue. With a message
// threshold of 3 the count goes 1, 2, 0, so flush_at is 3. A threshold of 0 is met by the first
// message, while a size threshold of -1 and the strategies 7 and -1 leave all five queued.
TEST_F(EmitterTest, CountAndSizeStrategies) {
  struct Case {
    int32_t strategy, threshold;
    int flush_at;  // 1-based message that first flushes; 0 never within 5
  };
  const Case cases[] = {
      {Emitter::kAlways, 0, 1}, {Emitter::kTotalMessages, 3, 3}, {Emitter::kTotalMessages, 0, 1},
      {Emitter::kTotalSize, 0, 1}, {Emitter::kTotalSize, -1, 0}, {7, 0, 0}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    // Drops what the previous case left queued, which would otherwise count towards this
    // threshold. The settings go with it and are made again below.
    emitter_->Initialize();
    emitter_->SetGameID("g");
    emitter_->SetGameSessionID("s");
    emitter_->SetAuthorizationContext("a");
    emitter_->SetOutputFile(out_.c_str());
    emitter_->SetSendStrategy(c.strategy, c.threshold);
    std::filesystem::remove(out_);
    int flushed_at = 0;
    for (int i = 1; i <= 5 && flushed_at == 0; ++i) {
      ASSERT_EQ(Send(Make()), 0);
      // The message just accepted would count as one, so zero here can only mean that this send
      // flushed.
      if (emitter_->QueuedCount() == 0) flushed_at = i;
    }
    EXPECT_EQ(flushed_at, c.flush_at) << c.strategy << "/" << c.threshold;
  }
  // A final message flushes under every strategy 0-3, but never under others.
  emitter_->SetSendStrategy(7);
  EXPECT_EQ(emitter_->SendStrategyThreshold(), 0);
  Send(Make<GameFinalMessage>(kGameFinalMessageId));
  EXPECT_GT(emitter_->QueuedCount(), 0);
  int32_t error = 1;
  // An explicit Flush does not ask the strategy, so it empties the queue even under 7.
  emitter_->Flush(&error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(emitter_->QueuedCount(), 0);
}

// The default size threshold of 20 stands for 20000 bytes. Three padded messages make about 18300
// bytes and stay queued; the fourth brings about 24400 and flushes.
TEST_F(EmitterTest, SizeStrategyFlushesAtThresholdTimesThousandBytes) {
  emitter_->SetSendStrategy(Emitter::kTotalSize);
  EXPECT_EQ(emitter_->SendStrategyThreshold(), 20);
  auto* big = Make();
  big->SetItem("pad", std::string(6000, 'x').c_str());
  int sent = 0;
  // The count equals the number sent until a flush resets it to 0, which ends the loop. The limit
  // of 10 keeps a missing flush from looping forever.
  while (emitter_->QueuedCount() == sent && sent < 10) {
    ASSERT_EQ(Send(big), 0);
    ++sent;
  }
  EXPECT_EQ(sent, 4);  // 4 x ~6100 bytes is the first to reach 20000
  emitter_->SetSendStrategy(Emitter::kTotalMessages);
  EXPECT_EQ(emitter_->SendStrategyThreshold(), 10);
}

TEST_F(EmitterTest, InvalidMessagesAreNotQueued) {
  // Clears the id that SetUp gave, so the message cannot be completed and is refused before it
  // reaches the queue.
  emitter_->SetGameSessionID("");
  int32_t error = Send(Make());
  EXPECT_EQ(error, kMessageDataException);
  EXPECT_EQ(LastError(), "Game session ID has not been set");
  EXPECT_EQ(emitter_->QueuedCount(), 0);
  error = -1;
  // A null message is reported as a data error through the same out parameter.
  emitter_->SendGameMessage(nullptr, &error);
  EXPECT_EQ(error, kMessageDataException);
}

// SendMessage adds neither ids nor a signature, and the header reaches the file here without a
// Flush call.
TEST_F(EmitterTest, PlainMessagesGoUnsigned) {
  auto* header = Make<HeaderMessage>(kHeaderMessageId);
  header->SetPriority(true);
  int32_t error = -1;
  emitter_->SendMessage(header, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Output(), "<ZELLMESSAGE><HEADER></HEADER></ZELLMESSAGE>");
}

TEST_F(EmitterTest, OutputFileErrorsKeepTheQueue) {
  // The parent directories do not exist, so the file cannot be opened for writing.
  const std::string blocked = home_.path("missing/dir/out.xml");
  emitter_->SetOutputFile(blocked.c_str());
  // The standard strategy only queues this update, so the write error comes from the Flush below.
  Send(Make());
  int32_t error = 0;
  emitter_->Flush(&error);
  EXPECT_EQ(error, kTransmitException);
  EXPECT_EQ(LastError(), "Error writing to output file");
  EXPECT_EQ(emitter_->QueuedCount(), 1);
  emitter_->SetOutputFile(out_.c_str());
  emitter_->Flush(&error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(emitter_->QueuedCount(), 0);
}

// A Release flushes even when other references remain, not just when the count reaches zero.
TEST_F(EmitterTest, ReleaseFlushesEveryTimeWhileInitialized) {
  Send(Make());
  emitter_->AddRef();
  EXPECT_EQ(emitter_->Release(), 1);
  EXPECT_EQ(emitter_->QueuedCount(), 0);
  const std::string once = Output();
  Send(Make());
  EXPECT_TRUE(emitter_->Supports(kEmitterId));  // ends with a Release: flushes
  EXPECT_EQ(emitter_->QueuedCount(), 0);
  // Both messages have the same length, so double the size shows that the second flush appended to
  // the file and did not replace it.
  EXPECT_EQ(Output().size(), 2 * once.size());
  EXPECT_EQ(emitter_->RefCount(), 1);
}

TEST_F(EmitterTest, UnsentQueueAtLastReleaseIsReported) {
  Telvane_SetLogLevel(1);
  // With neither a file nor a server address, the queue has nowhere to go when the emitter is
  // released.
  emitter_->SetOutputFile("");
  emitter_->SetServerAddress("");
  Send(Make());
  Send(Make());
  EXPECT_EQ(emitter_->Release(), 0);
  // The object is gone after the last Release; TearDown must not release it again.
  emitter_ = nullptr;
  EXPECT_NE(home_.log().find("Emitter: Dropped 2 unsent messages"), std::string::npos) << home_.log();
}

TEST_F(EmitterTest, LogNeverHoldsTheKeyOrTheAuthorizationContext) {
  // The highest level used here is set before Initialize, so that the settings Initialize logs are
  // searched too.
  Telvane_SetLogLevel(3);
  emitter_->Initialize();
  emitter_->SetSignatureKey("KEY-XYZ");
  emitter_->SetAuthorizationContext("auth-secret");
  emitter_->SetGameID("g");
  emitter_->SetGameSessionID("s");
  emitter_->SetOutputFile(out_.c_str());
  emitter_->SetSendStrategy(Emitter::kAlways);
  ASSERT_EQ(Send(Make()), 0);
  // The XML dump is one line in chunks: join them before searching.
  std::string log = home_.log();
  // Removes the line break and the two spaces that start a continuation line. A secret cut in two
  // by them would slip past the searches below.
  for (size_t at; (at = log.find("\n  ")) != std::string::npos;) log.erase(at, 3);
  EXPECT_EQ(log.find("KEY-XYZ"), std::string::npos);
  EXPECT_EQ(log.find(TELVANE_DEFAULT_SIGNATURE_KEY), std::string::npos);
  EXPECT_EQ(log.find("auth-secret"), std::string::npos);
  // The real output still carries the value; only the log masks it.
  EXPECT_NE(Output().find("auth-secret"), std::string::npos);
  // Finding these lines shows that the log was really written, so the missing secrets are not due
  // to an empty log.
  for (const char* line : {"Emitter: Initialized\n > Send strategy = 0\n > Send strategy threshold = 0\n",
                           " > Game ID = \n > Signature key = ********\n",
                           "Emitter: Set send strategy 1\n",
                           "Emitter: Sent game message (GAMEUPDATE) with LOW priority\n",
                           "Emitter: Should flush with strategy 1 and threshold 0\n",
                           " > 1 messages, ", " > XML: <ZELLMESSAGE>",
                           "<AUTHORIZATIONCONTEXT>********</AUTHORIZATIONCONTEXT>"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The configuration is changed after SetUp, so it takes effect only at the second Initialize,
// which also discards the queued message.
TEST_F(EmitterTest, InitializeTakesTheConfigurationAndDropsTheQueue) {
  Config().Set("SendStrategy", "TOTAL_MESSAGE");
  Config().Set("SendStrategyThreshold", "4");
  Config().Set("GameID", "cfg-game");
  Send(Make());
  emitter_->Initialize();
  EXPECT_EQ(emitter_->QueuedCount(), 0);
  EXPECT_EQ(emitter_->SendStrategy(), Emitter::kTotalMessages);
  EXPECT_EQ(emitter_->SendStrategyThreshold(), 4);
  // The session and authorization are set again after Initialize, but the game ID is left to come
  // from the configuration.
  emitter_->SetGameSessionID("s");
  emitter_->SetAuthorizationContext("a");
  auto* message = Make();
  ASSERT_EQ(Send(message), 0);
  EXPECT_EQ(message->LudarcProductID(), "cfg-game");
}

}  // namespace
}  // namespace telvane
