// The web-process side of the browser host: it gives a front-end page its
// `window.external` object, whose members reach the host's objects over the
// synchronous channel, and serves the host's calls into the page's script
// objects. The host decides which page gets the object; this side only asks.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/bridge/channel.h"

namespace lumora {
namespace {

constexpr const char* kHostClassName = "LumoraHostObject";
// Answered by every host object proxy without asking the host: its id.
constexpr const char* kHostIdProperty = "__lumoraHostId";

std::string g_socketPath;
std::string g_installFolder;  // canonical, with a trailing '/'

// One page's connection to the host and the script objects handed to it.
struct PageLink {
  std::unique_ptr<Channel> channel;
  JSCContext* context = nullptr;  // owned reference
  JSCClass* hostClass = nullptr;  // belongs to the context
  std::vector<JSCValue*> scriptObjects;  // owned references; index + 1 is the id
  void ForgetPage() {
    for (JSCValue* value : scriptObjects) g_object_unref(value);
    scriptObjects.clear();
    if (context) g_object_unref(context);
    context = nullptr;
    hostClass = nullptr;
  }
  ~PageLink() { ForgetPage(); }
};

std::map<uint64_t, std::unique_ptr<PageLink>> g_links;

struct HostProxy {
  PageLink* link;
  uint32_t id;
};

// Set by GetHostProperty when it is asked for kHostIdProperty: the proxy it
// was asked on. Only a proxy's own getter is ever handed a HostProxy.
HostProxy* g_probedProxy = nullptr;

// Leaves the context's exception as it was when the scope began: what
// inspecting a page value raises (a page getter that throws) never reaches
// the page as the error of a host call.
class KeepException {
 public:
  explicit KeepException(JSCContext* context) : context_(context) {
    if (JSCException* pending = jsc_context_get_exception(context_)) saved_ = JSC_EXCEPTION(g_object_ref(pending));
  }
  ~KeepException() {
    if (jsc_context_get_exception(context_) != saved_) {
      jsc_context_clear_exception(context_);
      if (saved_) jsc_context_throw_exception(context_, saved_);
    }
    if (saved_) g_object_unref(saved_);
  }
  KeepException(const KeepException&) = delete;
  KeepException& operator=(const KeepException&) = delete;

 private:
  JSCContext* context_;
  JSCException* saved_ = nullptr;
};

// The host object proxy behind `value`, or null for the page's own objects.
HostProxy* HostProxyOf(PageLink* link, JSCValue* value) {
  KeepException keep(link->context);
  g_probedProxy = nullptr;
  g_object_unref(jsc_value_object_get_property(value, kHostIdProperty));
  HostProxy* proxy = g_probedProxy;
  g_probedProxy = nullptr;
  return proxy && proxy->link == link ? proxy : nullptr;
}

struct HostMethod {
  PageLink* link;
  uint32_t id;
  std::string name;
};

GVariant* Serve(PageLink* link, GVariant* request);

GVariant* ToWire(PageLink* link, JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return EmptyValue();
  if (jsc_value_is_null(value)) return ObjectValue("n", 0);
  if (jsc_value_is_boolean(value)) return g_variant_new_boolean(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    if (number == static_cast<double>(static_cast<int32_t>(number)) && number >= -2147483648.0 &&
        number <= 2147483647.0)
      return g_variant_new_int32(static_cast<int32_t>(number));
    return g_variant_new_double(number);
  }
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    GVariant* wire = g_variant_new_string(text ? text : "");
    g_free(text);
    return wire;
  }
  if (!jsc_value_is_object(value)) return EmptyValue();
  if (HostProxy* proxy = HostProxyOf(link, value)) return ObjectValue("h", proxy->id);
  link->scriptObjects.push_back(JSC_VALUE(g_object_ref(value)));
  return ObjectValue("j", static_cast<uint32_t>(link->scriptObjects.size()));
}

JSCValue* FromWire(PageLink* link, GVariant* value) {
  JSCContext* context = link->context;
  if (!value) return jsc_value_new_undefined(context);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return jsc_value_new_boolean(context, g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return jsc_value_new_number(context, g_variant_get_int32(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) return jsc_value_new_number(context, g_variant_get_double(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return jsc_value_new_string(context, g_variant_get_string(value, nullptr));
  std::string tag;
  uint32_t id = 0;
  if (ReadObjectValue(value, &tag, &id)) {
    if (tag == "n") return jsc_value_new_null(context);
    if (tag == "h") return jsc_value_new_object(context, new HostProxy{link, id}, link->hostClass);
    if (tag == "j" && id >= 1 && id <= link->scriptObjects.size())
      return JSC_VALUE(g_object_ref(link->scriptObjects[id - 1]));
  }
  return jsc_value_new_undefined(context);
}

// Sends a request to the host and turns its answer into a script value; a
// failure of the member raises a script exception, a refused request gives
// the value the host names for it.
JSCValue* AskHost(PageLink* link, GVariant* request) {
  GVariant* answer = link->channel->Call(request, [link](GVariant* r) { return Serve(link, r); });
  if (!answer) {
    jsc_context_throw(link->context, "the browser host is gone");
    return nullptr;
  }
  MessageView view = ViewMessage(answer);
  JSCValue* result = nullptr;
  if (view.code < 0) {
    jsc_context_throw_printf(link->context, "the call failed in the browser host (0x%08X)", static_cast<unsigned>(view.code));
  } else {
    GVariant* value = view.Value(0);
    result = FromWire(link, value);
    if (value) g_variant_unref(value);
  }
  g_variant_unref(answer);
  return result;
}

JSCValue* CallHostMethod(GPtrArray* arguments, HostMethod* method) {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("av"));
  for (guint i = 0; i < arguments->len; ++i)
    g_variant_builder_add(&values, "v", ToWire(method->link, JSC_VALUE(g_ptr_array_index(arguments, i))));
  return AskHost(method->link, MakeMessage("call", method->id, 0, method->name, g_variant_builder_end(&values)));
}

JSCValue* GetHostProperty(JSCClass*, JSCContext* context, gpointer instance, const char* name) {
  auto* proxy = static_cast<HostProxy*>(instance);
  if (std::strcmp(name, kHostIdProperty) == 0) {
    g_probedProxy = proxy;
    return jsc_value_new_number(context, proxy->id);
  }
  GVariant* answer = proxy->link->channel->Call(MakeMessage("get", proxy->id, 0, name, nullptr),
                                                [proxy](GVariant* r) { return Serve(proxy->link, r); });
  if (!answer) return nullptr;
  MessageView view = ViewMessage(answer);
  JSCValue* result = nullptr;
  if (view.code == kAnswerMethod) {  // a function that calls it
    result = jsc_value_new_function_variadic(context, name, G_CALLBACK(CallHostMethod),
                                             new HostMethod{proxy->link, proxy->id, name},
                                             [](gpointer p) { delete static_cast<HostMethod*>(p); }, JSC_TYPE_VALUE);
  } else if (view.code == kAnswerValue) {
    GVariant* value = view.Value(0);
    result = FromWire(proxy->link, value);
    if (value) g_variant_unref(value);
  }
  g_variant_unref(answer);
  return result;  // null: no such member (undefined)
}

gboolean SetHostProperty(JSCClass*, JSCContext*, gpointer instance, const char* name, JSCValue* value) {
  auto* proxy = static_cast<HostProxy*>(instance);
  GVariant* wire = g_variant_new_variant(ToWire(proxy->link, value));
  JSCValue* result = AskHost(proxy->link, MakeMessage("put", proxy->id, 0, name,
                                                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, &wire, 1)));
  if (result) g_object_unref(result);
  return TRUE;
}

// Requests of the host into the page: "has" and "call" on a script object.
GVariant* Serve(PageLink* link, GVariant* request) {
  MessageView view = ViewMessage(request);
  if (view.id < 1 || view.id > link->scriptObjects.size() || !link->context) return MakeReturn(-1, nullptr);
  JSCValue* object = link->scriptObjects[view.id - 1];
  if (std::strcmp(view.kind, "has") == 0) {
    KeepException keep(link->context);
    JSCValue* member = jsc_value_object_get_property(object, view.name);
    const bool callable = member && jsc_value_is_function(member);
    if (member) g_object_unref(member);
    return MakeReturn(kAnswerValue, g_variant_new_boolean(callable));
  }
  if (std::strcmp(view.kind, "call") != 0) return MakeReturn(-1, nullptr);
  std::vector<JSCValue*> arguments;
  for (size_t i = 0; i < view.ValueCount(); ++i) {
    GVariant* value = view.Value(i);
    arguments.push_back(FromWire(link, value));
    if (value) g_variant_unref(value);
  }
  JSCValue* result = jsc_value_object_invoke_methodv(object, view.name, arguments.size(), arguments.data());
  for (JSCValue* value : arguments) g_object_unref(value);
  JSCException* exception = jsc_context_get_exception(link->context);
  if (exception) jsc_context_clear_exception(link->context);
  GVariant* answer = MakeReturn(exception ? -1 : kAnswerValue, ToWire(link, result));
  if (result) g_object_unref(result);
  return answer;
}

PageLink* LinkOfPage(WebKitWebPage* page) {
  auto& link = g_links[webkit_web_page_get_id(page)];
  if (!link) link = std::make_unique<PageLink>();
  if (!link->channel || link->channel->broken()) {
    const int fd = ConnectToHost(g_socketPath);
    if (fd < 0) return nullptr;
    link->channel = std::make_unique<Channel>(fd);
  }
  return link.get();
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageLink* link = LinkOfPage(page);
  if (!link) return;
  link->ForgetPage();
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* pageId = g_variant_new_variant(g_variant_new_uint64(webkit_web_page_get_id(page)));
  GVariant* answer = link->channel->Call(MakeMessage("hello", 0, 0, uri ? uri : "",
                                                     g_variant_new_array(G_VARIANT_TYPE_VARIANT, &pageId, 1)),
                                         [](GVariant*) { return MakeReturn(-1, nullptr); });
  if (!answer) return;
  MessageView view = ViewMessage(answer);
  GVariant* granted = view.Value(0);
  const bool frontEnd = view.code == kAnswerValue && granted && g_variant_is_of_type(granted, G_VARIANT_TYPE_BOOLEAN) &&
                        g_variant_get_boolean(granted);
  if (granted) g_variant_unref(granted);
  g_variant_unref(answer);
  if (!frontEnd) return;

  link->context = webkit_frame_get_js_context_for_script_world(frame, world);
  static JSCClassVTable vtable = {GetHostProperty, SetHostProperty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  link->hostClass = jsc_context_register_class(link->context, kHostClassName, nullptr, &vtable,
                                               [](gpointer p) { delete static_cast<HostProxy*>(p); });
  JSCValue* external = jsc_value_new_object(link->context, new HostProxy{link, 1}, link->hostClass);
  JSCValue* global = jsc_context_get_global_object(link->context);
  jsc_value_object_set_property(global, "external", external);
  g_object_unref(global);
  g_object_unref(external);
}

bool InsideInstallFolder(const char* uri) {
  char* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (!path) return false;
  char* resolved = realpath(path, nullptr);
  g_free(path);
  if (!resolved) return false;
  const std::string canonical = std::string(resolved) + "/";
  free(resolved);
  return !g_installFolder.empty() && canonical.compare(0, g_installFolder.size(), g_installFolder) == 0;
}

// File URLs outside the install folder are never read for a page.
gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  return uri && g_str_has_prefix(uri, "file:") && !InsideInstallFolder(uri);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

}  // namespace
}  // namespace lumora

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  const char* socketPath = nullptr;
  const char* installFolder = nullptr;
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
  g_variant_get(data, "(&s&s)", &socketPath, &installFolder);
  lumora::g_socketPath = socketPath;
  lumora::g_installFolder = installFolder;
  g_signal_connect(extension, "page-created", G_CALLBACK(lumora::OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(lumora::OnWindowObjectCleared), nullptr);
}
