/*
 * Serves web pages' requests for host objects over a Unix socket, and lets host code call back
 * into the pages' script objects. OnConnection accepts a socket and makes a Connection; OnReadable
 * then receives one message at a time and passes it to Serve, which answers through Hello, Member
 * or Refusal. ToWire and FromWire translate between VARIANTs and GVariants: host objects travel as
 * ids into the connection's list, script objects arrive as ids and get wrapped in a ScriptObject.
 * The maps of clients and connections are shared without a lock, so everything here has to run on
 * the thread of the GLib main loop.
 */
#include "browser/bridge/host_bridge.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "browser/bridge/channel.h"
#include "platform/bstr.h"
#include "platform/dispatch_table.h"
#include "platform/variant.h"

namespace lumora {
namespace {

using platform::ComPtr;
using platform::DISPID;
using platform::HRESULT;
using platform::IDispatch;
using platform::Variant;

// Browsers by page id. The pointers are not owned, so a browser must call Unregister before it is
// destroyed.
std::map<uint64_t, BridgeClient*> g_clients;

// The page's external object is the first object of its connection.
constexpr uint32_t kExternalObjectId = 1;

class Connection;
GVariant* ToWire(Connection* connection, const platform::VARIANT& value);
void FromWire(const std::shared_ptr<Connection>& connection, GVariant* value, platform::VARIANT* out);

// One page's connection: the channel and the host objects handed to it (id =
// index + 1; id 1 is the page's external object).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(int fd) : channel(fd) {}
  Channel channel;
  // Null until a hello names a registered page, and again once that browser is unregistered;
  // Member answers with a refusal while it is null.
  BridgeClient* client = nullptr;
  // Copied from the client at hello, so Refusal can still answer after the client is gone.
  RefusalAnswers refusals;
  // Which members of the page's host objects were methods (true) or values,
  // by object id and name: kept while the page is refused.
  std::map<std::pair<uint32_t, std::string>, bool> kinds;
  std::vector<ComPtr<IDispatch>> objects;
  guint watch = 0;

  // Gives the same object the same id each time: with A and B kept, keeping A again returns 1 and
  // a new object C gets 3. Single entries are not removed, so ids hold until Hello or Unregister
  // empties the list. Id 0 is not given out.
  uint32_t Keep(IDispatch* object) {
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i].get() == object) return static_cast<uint32_t>(i + 1);
    objects.emplace_back(object);
    return static_cast<uint32_t>(objects.size());
  }

  GVariant* Serve(GVariant* request);
  // Sends a request to the page and waits for its answer; requests that the page makes in the
  // meantime go to Serve. The handler holds a shared reference, so the connection outlives the
  // wait even if it is dropped from g_connections meanwhile.
  GVariant* Call(GVariant* request) {
    auto self = shared_from_this();
    return channel.Call(request, [self](GVariant* r) { return self->Serve(r); });
  }

 private:
  GVariant* Hello(const MessageView& view);
  GVariant* Member(const MessageView& view);
  GVariant* Refusal(const MessageView& view) const;
};

// Open connections by socket descriptor, which is how OnReadable finds the one it was woken for. A
// ScriptObject shares ownership, so a connection can live on after its entry is erased.
std::map<int, std::shared_ptr<Connection>> g_connections;

// A script object of the page, reached by name through the channel.
class ScriptObject final : public IDispatch {
 public:
  ScriptObject(std::shared_ptr<Connection> connection, uint32_t id) : connection_(std::move(connection)), id_(id) {}

  HRESULT QueryInterface(platform::REFIID riid, void** object) override {
    if (!object) return platform::E_POINTER;
    if (riid == platform::IID_IUnknown || riid == platform::IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return ++references_; }
  // The count is copied to a local first, because the member no longer exists after the delete.
  platform::ULONG Release() override {
    const platform::ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(platform::UINT* count) override {
    if (count) *count = 0;
    return platform::S_OK;
  }
  HRESULT GetTypeInfo(platform::UINT, platform::LCID, platform::ITypeInfo**) override { return platform::E_NOTIMPL; }
  // Asks the page whether the object has a function of this name; the page side answers false for
  // a member that is not callable, so plain values come back as unknown names. Just one name per
  // call is accepted. Ids are positions in names_ plus one: the first name found gets 1, the next
  // 2, and an id stays valid as long as the object does.
  HRESULT GetIDsOfNames(platform::REFIID, platform::LPOLESTR* names, platform::UINT count, platform::LCID,
                        DISPID* ids) override {
    if (!names || !ids || count != 1 || !names[0]) return platform::E_INVALIDARG;
    const std::string name = platform::Utf16ToUtf8(names[0]);
    GVariant* answer = connection_->Call(MakeMessage("has", id_, 0, name, nullptr));
    if (!answer) return platform::E_FAIL;
    MessageView view = ViewMessage(answer);
    GVariant* has = view.Value(0);
    const bool found = view.code == kAnswerValue && has && g_variant_is_of_type(has, G_VARIANT_TYPE_BOOLEAN) &&
                       g_variant_get_boolean(has);
    if (has) g_variant_unref(has);
    g_variant_unref(answer);
    if (!found) {
      ids[0] = platform::DISPID_UNKNOWN;
      return platform::DISP_E_UNKNOWNNAME;
    }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(names_.size());
    return platform::S_OK;
  }
  HRESULT Invoke(DISPID id, platform::REFIID, platform::LCID, platform::WORD, platform::DISPPARAMS* params,
                 platform::VARIANT* result, platform::EXCEPINFO*, platform::UINT*) override {
    // Accepts just the ids GetIDsOfNames handed out. Id 0, COM's default member, is refused too.
    if (id < 1 || static_cast<size_t>(id) > names_.size()) return platform::DISP_E_MEMBERNOTFOUND;
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("av"));
    for (platform::UINT i = 0; params && i < params->cArgs; ++i)
      g_variant_builder_add(&values, "v", ToWire(connection_.get(), *platform::DispatchArgument(params, i)));
    // The flags parameter is ignored: whatever the caller asks for, the page is sent a call of the
    // named function.
    GVariant* answer = connection_->Call(MakeMessage("call", id_, 0, names_[id - 1], g_variant_builder_end(&values)));
    if (!answer) return platform::E_FAIL;
    MessageView view = ViewMessage(answer);
    // The page side answers with a negative code when its function throws; the caller sees that as
    // E_FAIL, and result is still written.
    const HRESULT hr = view.code < 0 ? platform::E_FAIL : platform::S_OK;
    if (result) {
      GVariant* value = view.Value(0);
      FromWire(connection_, value, result);
      if (value) g_variant_unref(value);
    }
    g_variant_unref(answer);
    return hr;
  }

 private:
  ~ScriptObject() = default;
  std::shared_ptr<Connection> connection_;
  uint32_t id_;
  std::vector<std::string> names_;
  // Starts at one for the creator. FromWire hands that reference to the VARIANT it fills, so it
  // does not call AddRef there.
  platform::ULONG references_ = 1;
};

// Types without a wire form, such as dates or arrays, become the empty value instead of an error.
// Null stays distinct from empty through the tag "n". An object is added to the connection's list,
// which keeps it reachable for the page under its id.
GVariant* ToWire(Connection* connection, const platform::VARIANT& value) {
  switch (value.vt) {
    case platform::VT_NULL: return ObjectValue("n", 0);
    case platform::VT_I2:
    case platform::VT_I4:
    case platform::VT_INT: return g_variant_new_int32(platform::VariantToInt(value));
    case platform::VT_R8: return g_variant_new_double(value.dblVal);
    case platform::VT_BOOL: return g_variant_new_boolean(value.boolVal != 0);
    case platform::VT_BSTR: return g_variant_new_string(platform::Utf16ToUtf8(platform::BstrView(value.bstrVal)).c_str());
    case platform::VT_DISPATCH:
    case platform::VT_UNKNOWN: {
      // Reading punkVal serves both object types, since IDispatch derives from IUnknown and the
      // two pointers share storage in the union.
      if (!value.punkVal) return ObjectValue("n", 0);
      IDispatch* object = nullptr;
      if (platform::FAILED(value.punkVal->QueryInterface(platform::IID_IDispatch, reinterpret_cast<void**>(&object))))
        return EmptyValue();
      const uint32_t id = connection->Keep(object);
      // Gives back the reference QueryInterface added; the entry in the connection's list is what
      // the id relies on.
      object->Release();
      return ObjectValue("h", id);
    }
    default: return EmptyValue();
  }
}

void FromWire(const std::shared_ptr<Connection>& connection, GVariant* value, platform::VARIANT* out) {
  // Clears what out held, so it must be an initialised VARIANT. A missing value, an unknown tag or
  // an id out of range then leaves it empty.
  platform::VariantClear(out);
  if (!value) return;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    out->vt = platform::VT_BOOL;
    // COM's true is -1, all bits set, not 1.
    out->boolVal = g_variant_get_boolean(value) ? -1 : 0;
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    out->vt = platform::VT_I4;
    out->lVal = g_variant_get_int32(value);
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
    out->vt = platform::VT_R8;
    out->dblVal = g_variant_get_double(value);
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    out->vt = platform::VT_BSTR;
    out->bstrVal = platform::BstrFromUtf8(g_variant_get_string(value, nullptr));
  } else {
    std::string tag;
    uint32_t id = 0;
    if (!ReadObjectValue(value, &tag, &id)) return;
    if (tag == "n") {
      out->vt = platform::VT_NULL;
    } else if (tag == "h" && id >= 1 && id <= connection->objects.size()) {
      out->vt = platform::VT_DISPATCH;
      out->pdispVal = connection->objects[id - 1].get();
      // The VARIANT owns a reference of its own, which its later VariantClear releases.
      out->pdispVal->AddRef();
    } else if (tag == "j") {
      out->vt = platform::VT_DISPATCH;
      out->pdispVal = new ScriptObject(connection, id);
    }
  }
}

// Starts a new document on this connection. The page id selects the registered browser; an unknown
// id or a wrong type leaves client null and the answer false.
GVariant* Connection::Hello(const MessageView& view) {
  GVariant* pageId = view.Value(0);
  BridgeClient* found = nullptr;
  if (pageId && g_variant_is_of_type(pageId, G_VARIANT_TYPE_UINT64)) {
    auto it = g_clients.find(g_variant_get_uint64(pageId));
    if (it != g_clients.end()) found = it->second;
  }
  if (pageId) g_variant_unref(pageId);
  // Ids restart with each document, so objects and remembered kinds of the previous one must go
  // first. Otherwise the external object would not land at index 0, which is id 1.
  objects.clear();
  kinds.clear();
  client = found;
  refusals = client ? client->ExternalRefusals() : RefusalAnswers{};
  // The host decides from the browser's own idea of its page, not from what the page says.
  const bool granted = client && client->PageIsFrontEnd();
  if (granted) objects.emplace_back(client->ExternalObject());
  return MakeReturn(kAnswerValue, g_variant_new_boolean(granted));
}

// Runs a get, put or call on a host object through IDispatch. The front-end check is repeated for
// each request, because the page may have navigated since its hello.
GVariant* Connection::Member(const MessageView& view) {
  if (!client || !client->PageIsFrontEnd() || objects.empty()) return Refusal(view);
  if (view.id < 1 || view.id > objects.size()) return MakeReturn(platform::E_INVALIDARG, nullptr);
  // Holds its own reference: the call below can run code that empties the objects list, for
  // instance through Unregister.
  ComPtr<IDispatch> object = objects[view.id - 1];
  const std::u16string name = platform::Utf8ToUtf16(view.name);
  std::vector<Variant> arguments(view.ValueCount());
  for (size_t i = 0; i < arguments.size(); ++i) {
    GVariant* value = view.Value(i);
    FromWire(shared_from_this(), value, &arguments[i]);
    if (value) g_variant_unref(value);
  }
  std::u16string text = name;
  platform::LPOLESTR names[] = {text.data()};
  DISPID id = platform::DISPID_UNKNOWN;
  // The page side turns this answer to a get into undefined rather than an exception.
  if (platform::FAILED(object->GetIDsOfNames(platform::IID_NULL, names, 1, platform::LOCALE_SYSTEM_DEFAULT, &id)))
    return MakeReturn(kAnswerNoMember, nullptr);
  // IDispatch expects arguments last to first: for f(a, b) the array is b, a. These are plain
  // copies that own nothing, so arguments must stay alive until Invoke returns.
  std::vector<platform::VARIANT> reversed(arguments.rbegin(), arguments.rend());
  DISPID putId = platform::DISPID_PROPERTYPUT;
  platform::DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                              static_cast<platform::UINT>(reversed.size()), 0};
  platform::WORD flags = platform::DISPATCH_METHOD;
  if (std::strcmp(view.kind, "get") == 0) flags = platform::DISPATCH_PROPERTYGET;
  if (std::strcmp(view.kind, "put") == 0) {
    flags = platform::DISPATCH_PROPERTYPUT;
    // COM requires the new value of a property put to be a named argument with the id
    // DISPID_PROPERTYPUT.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  Variant result;
  const HRESULT hr = object->Invoke(id, platform::IID_NULL, platform::LOCALE_SYSTEM_DEFAULT, flags, &params, &result,
                                    nullptr, nullptr);
  // An object that knows the name but has no such property to read is taken to have a method
  // there. The page then builds a function, and calling it arrives as a separate "call" request.
  const bool method = flags == platform::DISPATCH_PROPERTYGET && hr == platform::DISP_E_MEMBERNOTFOUND;
  if (flags == platform::DISPATCH_PROPERTYGET && (method || !platform::FAILED(hr)))
    kinds[{view.id, view.name}] = method;
  if (method) return MakeReturn(kAnswerMethod, nullptr);
  if (platform::FAILED(hr)) return MakeReturn(hr, nullptr);
  return MakeReturn(kAnswerValue, ToWire(this, result));
}

// Nothing is asked of an object while its page is refused: the external
// object's methods are known from its interface, the other objects' members
// from what the page did with them before; a member never used before stays
// callable, so that a refused call never breaks the page's script.
GVariant* Connection::Refusal(const MessageView& view) const {
  // Ignores ASCII case. The lookup in kinds further down is exact, by the spelling the page used.
  auto named = [&view](const char* name) { return g_ascii_strcasecmp(name, view.name) == 0; };
  bool method = false;
  if (view.id == kExternalObjectId) {
    method = std::any_of(refusals.members.begin(), refusals.members.end(), [&](const auto& member) {
      return (member.kind & platform::DISPATCH_METHOD) && named(member.name);
    });
  } else {
    // Example: if object 3 gave a value for "Title" earlier, a get of "Title" is now refused
    // without a value, while a get of a name not seen on object 3 yields a function.
    auto known = kinds.find({view.id, view.name});
    method = known == kinds.end() || known->second;
  }
  if (method && std::strcmp(view.kind, "get") == 0) return MakeReturn(kAnswerMethod, nullptr);
  if (method && std::strcmp(view.kind, "call") == 0 && view.id == kExternalObjectId &&
      std::any_of(refusals.falseMethods.begin(), refusals.falseMethods.end(), named))
    return MakeReturn(kAnswerRefused, g_variant_new_boolean(FALSE));
  return MakeReturn(kAnswerRefused, nullptr);
}

// A get, put or call that comes before any hello ends in Refusal, because client is still null.
GVariant* Connection::Serve(GVariant* request) {
  MessageView view = ViewMessage(request);
  if (std::strcmp(view.kind, "hello") == 0) return Hello(view);
  if (std::strcmp(view.kind, "get") == 0 || std::strcmp(view.kind, "put") == 0 || std::strcmp(view.kind, "call") == 0)
    return Member(view);
  return MakeReturn(platform::E_INVALIDARG, nullptr);
}

gboolean OnReadable(gint fd, GIOCondition, gpointer) {
  auto it = g_connections.find(fd);
  if (it == g_connections.end()) return G_SOURCE_REMOVE;
  // This copy keeps the connection alive to the end of the function, even if serving the message
  // erases it from the map.
  std::shared_ptr<Connection> connection = it->second;
  GVariant* message = connection->channel.Receive();
  if (!message) {
    g_connections.erase(fd);
    return G_SOURCE_REMOVE;
  }
  // A "return" that arrives here has no call waiting for it, so it is dropped; answering it would
  // send a reply nobody asked for.
  if (std::strcmp(ViewMessage(message).kind, "return") != 0) connection->channel.Send(connection->Serve(message));
  g_variant_unref(message);
  if (connection->channel.broken()) {
    g_connections.erase(fd);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnConnection(gint listener, GIOCondition, gpointer) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return G_SOURCE_CONTINUE;
  // Only this user's processes may speak for a page.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return G_SOURCE_CONTINUE;
  }
  auto connection = std::make_shared<Connection>(fd);
  // Hang-up and error are watched as well, so that OnReadable also runs when the page's process
  // goes away and can drop the entry.
  connection->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, nullptr);
  g_connections[fd] = connection;
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool HostBridge::Start(std::string* error) {
  if (listener_ >= 0) return true;
  std::string pattern = std::string(g_get_tmp_dir()) + "/lumora-XXXXXX";
  // The X characters are replaced in place, so pattern holds the real folder name afterwards. Mode
  // 0700 keeps other users out of it.
  if (!g_mkdtemp_full(pattern.data(), 0700)) {
    *error = "cannot make the page channel's folder";
    return false;
  }
  folder_ = pattern;
  socketPath_ = folder_ + "/pages";
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with the 108 bytes Linux gives sun_path, 107
  // characters fit and 108 are refused. This check must come before the strcpy.
  if (socketPath_.size() >= sizeof address.sun_path) {
    *error = "the page channel's path is too long";
    return false;
  }
  std::strcpy(address.sun_path, socketPath_.c_str());
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    *error = "cannot listen for pages";
    return false;
  }
  g_unix_fd_add(listener_, G_IO_IN, OnConnection, nullptr);
  return true;
}

// Takes effect at the next hello with this id; a connection that has already said hello keeps the
// client it found then. Registering an id again replaces its browser.
void HostBridge::Register(uint64_t pageId, BridgeClient* client) { g_clients[pageId] = client; }

// Removes each page id of the client, then cuts its live connections off from the host objects.
// Their refusals and kinds stay, because Refusal still needs them for scripts that keep running.
void HostBridge::Unregister(BridgeClient* client) {
  for (auto it = g_clients.begin(); it != g_clients.end();) it = it->second == client ? g_clients.erase(it) : ++it;
  for (auto& [fd, connection] : g_connections)
    if (connection->client == client) {
      connection->client = nullptr;
      connection->objects.clear();
    }
}

HostBridge& TheHostBridge() {
  static HostBridge bridge;
  return bridge;
}

}  // namespace lumora
