// Messages signed and queued per second, and the time of one flush of 1000
// queued messages to a server on the loopback interface.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "emitter/state.h"
#include "emitter/telvane.h"
#include "testsupport/loopback_server.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace telvane;

struct Setup {
  Setup() {
    setenv("GREENHOLLOW_TELVANE_DIR", dir.path().c_str(), 1);
    StartUp();
  }
  testsupport::TempDir dir{"telvane-bench-"};
};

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
  emitter->Initialize();
  emitter->Release();
}
BENCHMARK(BM_SignAndQueue);

void BM_Flush1000ToLoopback(benchmark::State& state) {
  Setup setup;
  testsupport::LoopbackServer server;
  Emitter* emitter = NewEmitter();
  emitter->SetServerAddress(server.address().c_str());
  GameUpdateMessage* message = NewUpdate();
  for (auto _ : state) {
    state.PauseTiming();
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

BENCHMARK_MAIN();
