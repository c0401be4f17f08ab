// The page channel's host side as a web process meets it: whatever a page
// sends, the host decides what it may reach.
#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "browser/bridge/channel.h"
#include "browser/bridge/host_bridge.h"
#include "browser/fe_browser_instance.h"
#include "testsupport/loopback_server.h"

namespace lumora {
namespace {

GVariant* Values(std::vector<GVariant*> values) {
  for (GVariant*& value : values) value = g_variant_new_variant(value);
  return g_variant_new_array(G_VARIANT_TYPE_VARIANT, values.data(), values.size());
}

// A browser without a page (so never a front-end page) is registered for the
// page id; a page that speaks for it anyway is refused everything, and each
// member still answers with a value for its script.
TEST(HostBridge, APageTheHostDoesNotServeRunsNothing) {
  testsupport::LoopbackServer server;
  std::string error;
  ASSERT_TRUE(TheHostBridge().Start(&error)) << error;
  auto* browser = new FEBrowserInstance;
  TheHostBridge().Register(7, browser);

  std::vector<std::string> answers;
  std::atomic<bool> done = false;
  std::thread page([&] {
    Channel channel(ConnectToHost(TheHostBridge().socketPath()));
    auto ask = [&](const char* kind, const std::string& name, GVariant* values) {
      GVariant* answer = channel.Call(MakeMessage(kind, kind == std::string("hello") ? 0 : 1, 0, name, values),
                                      [](GVariant*) { return MakeReturn(-1, nullptr); });
      if (!answer) {
        answers.push_back("no answer");
        return;
      }
      MessageView view = ViewMessage(answer);
      GVariant* value = view.Value(0);
      gchar* text = value ? g_variant_print(value, FALSE) : g_strdup("-");
      answers.push_back(std::to_string(view.code) + " " + text);
      g_free(text);
      if (value) g_variant_unref(value);
      g_variant_unref(answer);
    };
    const std::string url = "http://" + server.address() + "/hello";
    ask("hello", "file:///elsewhere/page.html", Values({g_variant_new_uint64(7)}));
    ask("get", "RequestURL", nullptr);
    ask("call", "RequestURL",
        Values({g_variant_new_int32(0), g_variant_new_string(url.c_str()), g_variant_new_string(""),
                g_variant_new_string(""), EmptyValue()}));
    ask("get", "InstallFolder", nullptr);
    ask("call", "Navigate", Values({g_variant_new_string(url.c_str())}));
    ask("put", "InstallFolder", Values({g_variant_new_string("/")}));
    done = true;
  });
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  ASSERT_TRUE(done);
  page.join();
  const std::string refused = std::to_string(kAnswerRefused);
  const std::vector<std::string> expected = {
      "0 false",            // no host object for the page
      "1 ()",               // a method stays a function
      refused + " false",   // a refused request gives its failure result
      refused + " ()",      // properties and other methods give nothing
      refused + " ()",
      refused + " ()"};
  EXPECT_EQ(answers, expected);
  EXPECT_TRUE(server.requests().empty());
  browser->Release();
}

}  // namespace
}  // namespace lumora
