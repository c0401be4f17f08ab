/*
 * Builds and reads the GVariant messages and moves them over a Unix stream socket, each behind a
 * 4-byte length. Call ties the two directions together: it sends a request, then receives and
 * serves until a "return" arrives. The first failed read or write sets broken_ for good, because
 * the stream's message boundaries can no longer be relied on.
 */
#include "browser/bridge/channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumora {
namespace {

// A message bigger than this is refused: the peer is not speaking the protocol.
constexpr uint32_t kMaxMessage = 64u << 20;

}  // namespace

GVariant* MakeMessage(const char* kind, uint32_t id, int32_t code, const std::string& name, GVariant* values) {
  // The format needs a real array, so null becomes an empty one. The result is floating, ready for
  // Send to sink.
  if (!values) values = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
  return g_variant_new("(suis@av)", kind, id, code, name.c_str(), values);
}

GVariant* MakeReturn(int32_t code, GVariant* value) {
  GVariant* boxed = g_variant_new_variant(value ? value : EmptyValue());
  return MakeMessage("return", 0, code, "", g_variant_new_array(G_VARIANT_TYPE_VARIANT, &boxed, 1));
}

// The view takes no reference and its texts are not copied, so it is valid only while the caller
// holds the message.
MessageView ViewMessage(GVariant* message) {
  MessageView view;
  g_variant_get(message, "(&sui&s@av)", &view.kind, &view.id, &view.code, &view.name, nullptr);
  view.message = message;
  return view;
}

size_t MessageView::ValueCount() const {
  GVariant* values = g_variant_get_child_value(message, 4);
  const size_t count = g_variant_n_children(values);
  g_variant_unref(values);
  return count;
}

GVariant* MessageView::Value(size_t index) const {
  // GLib treats an index out of range as a programming error, so it is caught here. A value
  // returned must be unreferenced by the caller.
  if (index >= ValueCount()) return nullptr;
  GVariant* values = g_variant_get_child_value(message, 4);
  GVariant* boxed = g_variant_get_child_value(values, index);
  g_variant_unref(values);
  GVariant* value = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  return value;
}

GVariant* EmptyValue() { return g_variant_new_tuple(nullptr, 0); }

GVariant* ObjectValue(const char* tag, uint32_t id) { return g_variant_new("(su)", tag, id); }

bool ReadObjectValue(GVariant* value, std::string* tag, uint32_t* id) {
  // g_variant_get requires a matching type, so anything else is turned away first, with the
  // outputs untouched.
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(su)"))) return false;
  const char* text = nullptr;
  g_variant_get(value, "(&su)", &text, id);
  *tag = text;
  return true;
}

int ConnectToHost(const std::string& path) {
  sockaddr_un address{};
  // The path needs room for its closing zero: with Linux's 108-byte sun_path, 107 characters is
  // the longest.
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

Channel::~Channel() {
  if (fd_ >= 0) ::close(fd_);
}

bool Channel::WriteAll(const void* data, size_t size) {
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd_, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Channel::ReadAll(void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd_, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that the peer closed the connection, which is a failure even between messages.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Channel::Send(GVariant* message) {
  // A floating message becomes owned here and is freed below; a caller's full reference survives
  // the call.
  g_variant_ref_sink(message);
  const uint32_t size = static_cast<uint32_t>(g_variant_get_size(message));
  std::vector<uint8_t> frame(sizeof size + size);
  std::memcpy(frame.data(), &size, sizeof size);
  // The serialised form needs aligned memory: GVariant makes it, then it is copied.
  std::memcpy(frame.data() + sizeof size, g_variant_get_data(message), size);
  g_variant_unref(message);
  if (broken_ || !WriteAll(frame.data(), frame.size())) broken_ = true;
  return !broken_;
}

GVariant* Channel::Receive() {
  uint32_t size = 0;
  // The length is checked before memory is allocated for it; the limit is 67108864 bytes.
  if (broken_ || !ReadAll(&size, sizeof size) || size > kMaxMessage) {
    broken_ = true;
    return nullptr;
  }
  // g_malloc(0) gives null, so an empty body still asks for one byte.
  auto* data = static_cast<uint8_t*>(g_malloc(size ? size : 1));
  if (!ReadAll(data, size)) {
    g_free(data);
    broken_ = true;
    return nullptr;
  }
  // Untrusted bytes: GVariant checks every offset when it is not told they are trusted.
  GBytes* bytes = g_bytes_new_take(data, size);
  GVariant* message = g_variant_new_from_bytes(G_VARIANT_TYPE(kMessageType), bytes, FALSE);
  g_bytes_unref(bytes);
  return g_variant_ref_sink(message);
}

GVariant* Channel::Call(GVariant* request, const Server& serve) {
  if (!Send(request)) return nullptr;
  while (GVariant* message = Receive()) {
    // A "return" is matched by order, not by id: it answers the innermost waiting Call. If a
    // "call" provokes a "get" from the peer, that is served first, and the next "return" belongs
    // to the "call".
    if (std::strcmp(ViewMessage(message).kind, "return") == 0) return message;
    GVariant* answer = serve(message);
    g_variant_unref(message);
    // A null answer still sends a failure, as the peer is blocked until it gets its "return".
    if (!Send(answer ? answer : MakeReturn(-1, nullptr))) return nullptr;
  }
  return nullptr;
}

}  // namespace lumora
