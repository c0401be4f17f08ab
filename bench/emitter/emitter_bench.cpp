// Messages signed and queued per second beside a bare MD5 of the same bytes
// (the ratio is printed at the end), and the time of one flush of 1000
// queued messages to a server on the loopback interface.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "emitter/state.h"
#include "emitter/telvane.h"
#include "testsupport/bench_support.h"
#include "testsupport/loopback_server.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace telvane;

// Measures signing and queueing a message against a bare MD5, and the flush of a full queue to a
// loopback server. Each benchmark starts with a Setup, which points the environment at a temporary
// directory before calling StartUp, and then takes its emitter and message from NewEmitter and
// NewUpdate. One message is sent over and over, so the queue grows until Initialize or Flush
// empties it.
struct Setup {
  Setup() {
    setenv("GREENHOLLOW_TELVANE_DIR", dir.path().c_str(), 1);
    StartUp();
  }
  // Members are built before the constructor's body runs, so the path exists when setenv reads it.
  testsupport::TempDir dir{"telvane-bench-"};
};

// The caller owns the result and has to release it.
Emitter* NewEmitter() {
  auto* emitter = static_cast<Emitter*>(Telvane_GetComponentFactory()->CreateEmitter());
  emitter->Initialize();
  emitter->SetSendStrategy(7);  // never flushes by itself
  emitter->SetGameID("bench");
  emitter->SetGameSessionID("session-0001");
  emitter->SetAuthorizationContext("context");
  emitter->SetUserName("player");
  return emitter;
}

GameUpdateMessage* NewUpdate() {
  auto* message = static_cast<GameUpdateMessage*>(Telvane_GetComponentFactory()->CreateGameUpdateMessage());
  int32_t error = 0;
  const int32_t shot = message->CreateEvent("shot");
  // The handle from CreateEvent ties the three items, a string, a double and an integer, to one
  // event.
  message->SetEventItem(shot, "club", "7i", &error);
  message->SetEventItem(shot, "carry", 152.25, &error);
  message->SetEventItem(shot, "hole", int32_t{7}, &error);
  message->SetPlayerItem("player", "strokes", int32_t{31});
  return message;
}

void BM_SignAndQueue(benchmark::State& state) {
  Setup setup;
  Emitter* emitter = NewEmitter();
  GameUpdateMessage* message = NewUpdate();
  int64_t queued = 0;
  for (auto _ : state) {
    int32_t error = 0;
    emitter->SendGameMessage(message, &error);
    // Dropping the queue every 10000 messages bounds its memory; 25000 iterations reset it twice,
    // with the clock stopped.
    if (++queued % 10000 == 0) {
      state.PauseTiming();
      emitter->Initialize();  // drops the queue
      emitter->SetSendStrategy(7);
      emitter->SetGameID("bench");
      emitter->SetGameSessionID("session-0001");
      emitter->SetAuthorizationContext("context");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  message->Release();
  // Up to 9999 messages can still be queued at this point.
  emitter->Initialize();
  emitter->Release();
}
BENCHMARK(BM_SignAndQueue);

// The least a signature can cost: one MD5 of the message's XML and the key,
// with the digest fetched once.
void BM_BareMd5(benchmark::State& state) {
  Setup setup;
  Emitter* emitter = NewEmitter();
  GameUpdateMessage* message = NewUpdate();
  int32_t error = 0;
  // The same identifiers as in NewEmitter, so that the hashed text resembles what the emitter
  // signs.
  message->SetSignatureKey("signature-key");
  message->SetLudarcProductID("bench");
  message->SetAuthorizationContext("context");
  message->SetGameSessionID("session-0001");
  message->SetUserName("player");
  // The text is built once, which leaves only the hashing inside the loop.
  const std::string data = std::string(message->GetXml()) + "signature-key";
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(md);
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = double(data.size());
  (void)error;
  message->Release();
  emitter->Release();
}
BENCHMARK(BM_BareMd5);

void BM_Flush1000ToLoopback(benchmark::State& state) {
  Setup setup;
  testsupport::LoopbackServer server;
  Emitter* emitter = NewEmitter();
  emitter->SetServerAddress(server.address().c_str());
  GameUpdateMessage* message = NewUpdate();
  for (auto _ : state) {
    state.PauseTiming();
    // Filling the queue is not timed. The count has to match the factor in SetItemsProcessed: 3
    // iterations report 3000 items.
    for (int i = 0; i < 1000; ++i) {
      int32_t error = 0;
      emitter->SendGameMessage(message, &error);
    }
    state.ResumeTiming();
    int32_t error = 0;
    emitter->Flush(&error);
    if (error != 0) state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  message->Release();
  emitter->Release();
}
BENCHMARK(BM_Flush1000ToLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

// The pair refers to benchmarks by the names BENCHMARK takes from the functions, so renaming one
// means changing it here too.
int main(int argc, char** argv) {
  return testsupport::RunWithRatios(argc, argv, "Time ratio (CPU time):",
                                    {{"sign and queue / bare MD5", "BM_SignAndQueue", "BM_BareMd5"}});
}
