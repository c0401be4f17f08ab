// The synchronous channel between the browser host and the page's web
// process: a stream socket carrying length-prefixed serialised GVariant
// messages of type (suisav): kind, object id, code, member name, values.
//
// Requests: "hello" (page id in values[0], page URL in name) asks whether the
// page gets its host object; "get", "put" and "call" reach a member of a host
// object (web process to host) or of a script object (host to web process);
// "has" asks whether a script object has a member. Every request is answered
// by one "return" (code = one of the answer codes below or, when negative,
// the failure of the member; values[0] = the value). While a side waits for
// its answer it serves the requests that arrive, so calls nest.
//
// Values: () nothing, (su) an object reference ("h" host object, "j" script
// object, "n" null; with its id), i, d, b, s (UTF-8).
#pragma once
#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace lumora {

inline constexpr const char* kMessageType = "(suisav)";

// Answer codes of a "return".
inline constexpr int32_t kAnswerValue = 0;     // values[0] is the member's value
inline constexpr int32_t kAnswerMethod = 1;    // a "get" of a method: the page gets a function that calls it
inline constexpr int32_t kAnswerNoMember = 2;  // no such member: undefined
// The host does not serve the page (any more): nothing was run, and values[0]
// is what the member gives instead.
inline constexpr int32_t kAnswerRefused = 3;

// Takes a floating or full reference to `values` (an "av" array; null: none).
GVariant* MakeMessage(const char* kind, uint32_t id, int32_t code, const std::string& name, GVariant* values);
GVariant* MakeReturn(int32_t code, GVariant* value);  // value: a plain value, null for nothing

struct MessageView {
  const char* kind = "";
  uint32_t id = 0;
  int32_t code = 0;
  const char* name = "";
  GVariant* message = nullptr;  // borrowed; the texts above point into it
  // values[index] unboxed (a new reference), or null.
  GVariant* Value(size_t index) const;
  size_t ValueCount() const;
};
MessageView ViewMessage(GVariant* message);

GVariant* EmptyValue();
GVariant* ObjectValue(const char* tag, uint32_t id);
// For an object value: its tag and id.
bool ReadObjectValue(GVariant* value, std::string* tag, uint32_t* id);

// A connection to the host's page socket at `path`: its descriptor, or -1.
int ConnectToHost(const std::string& path);

class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int fd() const { return fd_; }
  bool broken() const { return broken_; }

  // Sinks a floating `message`.
  bool Send(GVariant* message);
  // The next message (a full reference), or null when the peer went away or
  // sent something that is not a message.
  GVariant* Receive();
  // Sends a request and waits for its "return", handing every request that
  // arrives meanwhile to `serve`, whose answer (a "return") is sent back.
  // Null when the channel broke.
  using Server = std::function<GVariant*(GVariant* request)>;
  GVariant* Call(GVariant* request, const Server& serve);

 private:
  bool WriteAll(const void* data, size_t size);
  bool ReadAll(void* data, size_t size);

  int fd_;
  bool broken_ = false;
};

}  // namespace lumora
