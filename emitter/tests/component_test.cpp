/*
 * Checks reference counting and interface lookup on the objects the factory creates, and the
 * lifetime of the factory itself. Each fixture test runs start-up and then works with the one
 * process-wide factory, whose count carries over from test to test and so has to be balanced when
 * a test ends. Created objects start at count one, and the tests hand back the references they
 * take.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "emitter/telvane.h"
#include "support.h"

namespace telvane {
namespace {

// Includes 10 and -1, which name no interface, so that lookups which must fail are tried on each
// object too.
const int32_t kAllIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, kUniqueIdGeneratorId};

struct Answers {
  int32_t type;
  std::vector<int32_t> ids;
};

// Every object and the ids it answers.
const Answers kAnswers[] = {
    {kEmitterId, {0, 1}},
    {kMessageId, {0, 2}},
    {kHeaderMessageId, {0, 2, 3}},
    {kGameMessageId, {0, 2, 3, 4}},
    {kGameJoinMessageId, {0, 2, 3, 4, 5}},
    {kGameCreateMessageId, {0, 2, 3, 4, 6}},
    {kGameValidateMessageId, {0, 2, 3, 4, 7}},
    {kGameUpdateMessageId, {0, 2, 3, 4, 8}},
    {kGameFinalMessageId, {0, 2, 3, 4, 8, 9}},
    {kUniqueIdGeneratorId, {0, kUniqueIdGeneratorId}},
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { home_.StartUp(); }
  test::Home home_;
  ComponentFactory* factory_ = Telvane_GetComponentFactory();
};

TEST_F(ComponentTest, EveryObjectAnswersItsIdsAndNoOthers) {
  for (const Answers& entry : kAnswers) {
    // Starts at 99 so that the 0 expected below proves a successful call writes the code.
    int32_t error = 99;
    Component* object = factory_->CreateComponent(entry.type, &error);
    ASSERT_NE(object, nullptr) << entry.type;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(object->RefCount(), 1);
    for (int32_t id : kAllIds) {
      const bool expected = std::find(entry.ids.begin(), entry.ids.end(), id) != entry.ids.end();
      int32_t code = 99;
      Component* answer = object->QueryInterface(id, &code);
      // An id the object does not answer is no error: the code is still 0 and the answer is null.
      EXPECT_EQ(code, 0);
      EXPECT_EQ(answer != nullptr, expected) << "type " << entry.type << " id " << id;
      if (answer) {
        EXPECT_EQ(answer, object);
        // A successful lookup hands out a counted reference, 1 to 2, which the caller must
        // release.
        EXPECT_EQ(object->RefCount(), 2);
        EXPECT_EQ(answer->Release(), 1);
      }
      EXPECT_EQ(object->Supports(id), expected);
      EXPECT_EQ(object->RefCount(), 1);
      code = 99;
      answer = object->GetInterface(id, &code);
      EXPECT_EQ(answer != nullptr, expected);
      if (answer) answer->Release();
    }
    EXPECT_EQ(object->Reserved(1, 2, 3, 4, 5), -1);
    EXPECT_EQ(object->Release(), 0);
  }
}

TEST_F(ComponentTest, FactoryAnswersOnlyIdZeroAndIsTheSameObjectEachTime) {
  ComponentFactory* again = Telvane_GetComponentFactory();
  EXPECT_EQ(again, factory_);
  const int32_t count = factory_->RefCount();
  int32_t code = 5;
  EXPECT_EQ(factory_->QueryInterface(0, &code), factory_);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(factory_->RefCount(), count + 1);
  factory_->Release();
  EXPECT_FALSE(factory_->Supports(1));
  EXPECT_TRUE(factory_->Supports(0));
  EXPECT_EQ(factory_->RefCount(), count);
}

TEST_F(ComponentTest, FactoryReleasedByTheHostComesBackWithCountOne) {
  // The factory survives a count of 0, and the next fetch takes it from -1 back to 1. The 0 here
  // needs a starting count of one, so a reference leaked by an earlier test would show up.
  EXPECT_EQ(factory_->Release(), 0);
  EXPECT_EQ(factory_->Release(), -1);  // one release too many: still harmless
  ComponentFactory* next = Telvane_GetComponentFactory();
  EXPECT_EQ(next->RefCount(), 1);
  int32_t error = 1;
  Component* message = next->CreateComponent(kMessageId, &error);
  ASSERT_NE(message, nullptr);
  message->Release();
}

TEST_F(ComponentTest, CreateComponentRejectsUnknownTypes) {
  // Near misses: 0 is an interface id but no type id, 10 follows the last message type, and
  // 98733244 is one below the id generator's.
  for (int32_t type : {0, 10, -1, 98733244}) {
    int32_t error = 0;
    EXPECT_EQ(factory_->CreateComponent(type, &error), nullptr) << type;
    EXPECT_EQ(error, -5);
  }
}

TEST_F(ComponentTest, FixedSlotCreatorsMakeTheirTypes) {
  using Creator = Component* (ComponentFactory::*)();
  const std::pair<Creator, int32_t> creators[] = {
      {&ComponentFactory::CreateEmitter, kEmitterId},
      {&ComponentFactory::CreateMessage, kMessageId},
      {&ComponentFactory::CreateHeaderMessage, kHeaderMessageId},
      {&ComponentFactory::CreateGameMessage, kGameMessageId},
      {&ComponentFactory::CreateGameJoinMessage, kGameJoinMessageId},
      {&ComponentFactory::CreateGameCreateMessage, kGameCreateMessageId},
      {&ComponentFactory::CreateGameValidateMessage, kGameValidateMessageId},
      {&ComponentFactory::CreateGameUpdateMessage, kGameUpdateMessageId},
      {&ComponentFactory::CreateGameFinalMessage, kGameFinalMessageId},
      {&ComponentFactory::CreateUniqueIdGenerator, kUniqueIdGeneratorId},
  };
  for (const auto& [create, id] : creators) {
    Component* object = (factory_->*create)();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_TRUE(object->Supports(id));
    EXPECT_EQ(object->Release(), 0);
  }
}

TEST_F(ComponentTest, ConcurrentReleasesDestroyExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    Component* message = factory_->CreateMessage();
    constexpr int kThreads = 4;
    // The count starts at 1 and is raised three times to 4, one reference for each thread, so
    // exactly one Release may return 0.
    for (int i = 1; i < kThreads; ++i) message->AddRef();
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] { zeros += message->Release() == 0; });
    // The threads use message and zeros by reference, so they must end before the round does.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(zeros.load(), 1);
  }
}

}  // namespace
}  // namespace telvane
