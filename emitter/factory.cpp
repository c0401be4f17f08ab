// The component factory and the library's exported functions.
#include <cstring>
#include <new>

#include "emitter/log.h"
#include "emitter/telvane.h"

namespace telvane {
namespace {

// Lives for the whole process: a host that releases the factory once too
// often finds it still there.
ComponentFactory g_factory;

// A failed allocation of the object itself gives null, but a constructor may still throw from its
// own allocations, which CreateComponent catches.
template <class T>
Component* Make() {
  return new (std::nothrow) T;
}

Component* Construct(int32_t type_id, bool& known) {
  known = true;
  switch (type_id) {
    case kEmitterId: return Make<Emitter>();
    case kMessageId: return Make<Message>();
    case kHeaderMessageId: return Make<HeaderMessage>();
    case kGameMessageId: return Make<GameMessage>();
    case kGameJoinMessageId: return Make<GameJoinMessage>();
    case kGameCreateMessageId: return Make<GameCreateMessage>();
    case kGameValidateMessageId: return Make<GameValidateMessage>();
    case kGameUpdateMessageId: return Make<GameUpdateMessage>();
    case kGameFinalMessageId: return Make<GameFinalMessage>();
    case kUniqueIdGeneratorId: return Make<UniqueIdGenerator>();
    default: known = false; return nullptr;
  }
}

}  // namespace

int32_t ComponentFactory::Release() {
  // Counts down like every component but never frees the object.
  return count_.fetch_sub(1) - 1;
}

Component* ComponentFactory::QueryInterface(int32_t interface_id, int32_t* error) {
  return AnswerInterface(interface_id, error, {});
}

ComponentFactory::~ComponentFactory() = default;

// Extra releases can take the count below 0; any value under 1 becomes 1, while a positive count
// is left alone.
void ComponentFactory::Revive() {
  if (count_.load() <= 0) count_.store(1);
}

Component* ComponentFactory::CreateComponent(int32_t type_id, int32_t* error) {
  StoreError(error, 0);
  Component* object = nullptr;
  try {
    bool known = false;
    object = Construct(type_id, known);
    // An unknown id and a failed allocation of the object both end here and report the same code.
    if (object == nullptr) {
      StoreError(error, kInvalidArgException);
      return nullptr;
    }
    Component* answer = object->GetInterface(type_id, error);
    // Gives up the reference held since construction, so the object lives on only through the one
    // GetInterface handed out. If it handed out none, this call frees the object.
    object->Release();
    if (answer == nullptr) StoreError(error, kInvalidArgException);
    return answer;
  } catch (const std::bad_alloc&) {
    // Exceptions are turned into codes here and do not leave the function: -4 for exhausted
    // memory, -1 for the rest.
    StoreError(error, -4);
  } catch (...) {
    StoreError(error, -1);
  }
  return nullptr;
}

// Each generated function drops the error code, so a null result is the caller's only sign of
// failure.
#define TELVANE_CREATE(Name, id)      \
  Component* ComponentFactory::Name() { \
    int32_t scratch = -1;             \
    return CreateComponent(id, &scratch); \
  }
TELVANE_CREATE(CreateEmitter, kEmitterId)
TELVANE_CREATE(CreateMessage, kMessageId)
TELVANE_CREATE(CreateHeaderMessage, kHeaderMessageId)
TELVANE_CREATE(CreateGameMessage, kGameMessageId)
TELVANE_CREATE(CreateGameJoinMessage, kGameJoinMessageId)
TELVANE_CREATE(CreateGameCreateMessage, kGameCreateMessageId)
TELVANE_CREATE(CreateGameValidateMessage, kGameValidateMessageId)
TELVANE_CREATE(CreateGameUpdateMessage, kGameUpdateMessageId)
TELVANE_CREATE(CreateGameFinalMessage, kGameFinalMessageId)
TELVANE_CREATE(CreateUniqueIdGenerator, kUniqueIdGeneratorId)
#undef TELVANE_CREATE

}  // namespace telvane

using namespace telvane;

extern "C" {

// Asking again while the count is positive returns the same object without adding a reference.
ComponentFactory* Telvane_GetComponentFactory() {
  // A factory released to 0 comes back as a new one with count 1.
  g_factory.Revive();
  return &g_factory;
}

char* Telvane_GetExceptionMessage(char* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return buffer;
  const std::string text = LastErrorText();
  // One byte is kept for the terminator: with length 8, "Socket creation error" is cut to "Socket
  // " and a zero.
  const size_t room = static_cast<size_t>(length) - 1;
  const size_t copied = text.size() < room ? text.size() : room;
  std::memcpy(buffer, text.data(), copied);
  // Fills the whole remainder with zeros, so the buffer must really hold length bytes even for a
  // short text.
  std::memset(buffer + copied, 0, static_cast<size_t>(length) - copied);
  return buffer;
}

void Telvane_ReadConfigFile() {}

// These three settings act on the log shared by the whole process, so they affect each emitter in
// it.
void Telvane_SetLogDirectory(const char* directory) { TheLog().SetDirectory(directory); }

void Telvane_SetLogFilename(const char* filename) { TheLog().SetFilename(filename); }

int32_t Telvane_SetLogLevel(int32_t level) { return TheLog().SetLevel(level); }

}  // extern "C"
