// The browser host as the game uses it: registered in the registry store,
// created by class id, hosting pages in a window of its own on a virtual X
// server. Tests that need the install folder run themselves again as a child
// process with "-datapath=" naming a temporary install folder.
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "browser/lumora_interfaces.h"
#include "platform/bstr.h"
#include "platform/com_create.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/loopback_server.h"
#include "testsupport/temp_dir.h"
#include "testsupport/virtual_display.h"

// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumora {
namespace {

using platform::HRESULT;
using platform::S_OK;

// Drives the built library from outside and checks what pages, the test server and the registry
// store observe. Each BrowserHost test runs in two processes: the parent, which has no
// "-datapath=" argument, only starts a child and checks its result, while the child sets up the
// display, registry and engine and runs the body. Pages report by calling Record on TestGame or by
// requesting a URL from the loopback server. The engine makes progress only while a test iterates
// the GLib main context, so every wait is a polling loop with a deadline. The registration test
// needs neither a child nor a display.
std::filesystem::path ServerPath() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" / "libLumora.so";
}

// Registers the server in the current registry store the way an installer does.
HRESULT CallServerEntry(const char* entry) {
  platform::DynamicLibrary server(ServerPath().string());
  if (!server.IsOpen()) return platform::E_FAIL;
  // DllUnregisterServer is called through the same function type, since both entries take no
  // arguments and return an HRESULT. A missing library or entry gives E_FAIL.
  auto function = server.Function<platform::DllRegisterServerFunction>(entry);
  return function ? function() : platform::E_FAIL;
}

// A null name reads the key's default value. The two markers keep a missing key apart from a key
// that exists without that value, a difference the registration test relies on.
std::string ReadDefault(const std::string& path, const char* name = nullptr) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CLASSES_ROOT, path.c_str(), 0, platform::KEY_READ, &key) != 0)
    return "<no key>";
  // Zeroed first, so that text shorter than the buffer is terminated even if the store writes no
  // terminator.
  char data[1024] = {};
  uint32_t size = sizeof data;
  const long status = platform::RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<uint8_t*>(data), &size);
  platform::RegCloseKey(key);
  return status == 0 ? data : "<no value>";
}

// The host's own automation object: it records what pages tell it.
class TestGame final : public platform::IDispatch {
 public:
  std::vector<std::string> records;

  HRESULT QueryInterface(platform::REFIID riid, void** object) override {
    if (riid == platform::IID_IUnknown || riid == platform::IID_IDispatch) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return ++references; }
  // Only counts and does not delete at zero, because the object is a member of the fixture and
  // dies with it.
  platform::ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(platform::UINT*) override { return platform::E_NOTIMPL; }
  HRESULT GetTypeInfo(platform::UINT, platform::LCID, platform::ITypeInfo**) override { return platform::E_NOTIMPL; }
  HRESULT GetIDsOfNames(platform::REFIID, platform::LPOLESTR* names, platform::UINT count, platform::LCID,
                        platform::DISPID* ids) override {
    return platform::DispatchIdsOfNames(kMembers, names, count, ids);
  }
  HRESULT Invoke(platform::DISPID id, platform::REFIID, platform::LCID, platform::WORD flags,
                 platform::DISPPARAMS* params, platform::VARIANT* result, platform::EXCEPINFO*,
                 platform::UINT*) override {
    const platform::DispatchMember* member = platform::FindDispatchMember(kMembers, id);
    // A bit test and not an equality, since an automation caller may combine the method and
    // property-get flags in one call. Reading Record purely as a property fails here, as its kind
    // is DISPATCH_METHOD.
    if (!member || !(member->kind & flags)) return platform::DISP_E_MEMBERNOTFOUND;
    platform::Variant out;
    if (id == 1) {
      // A call without an argument is recorded as an empty string, so the call itself still leaves
      // a trace.
      const platform::VARIANT* text = platform::DispatchArgument(params, 0);
      records.push_back(platform::Utf16ToUtf8(text ? platform::VariantToText(*text) : u""));
    } else if (id == 4) {
      // Whether the page handed the host this very object back, or an object of its own.
      const platform::VARIANT* value = platform::DispatchArgument(params, 0);
      // Compares object identity: "self" needs the very pointer of this game object, so a wrapper
      // or copy made on the way back from the page would be recorded as "object".
      const bool self = value && value->vt == platform::VT_DISPATCH && value->pdispVal == this;
      records.push_back(std::string("kind=") + (self ? "self" : value && value->vt == platform::VT_DISPATCH ? "object" : "other"));
    } else if (id == 2) {
      const platform::VARIANT* a = platform::DispatchArgument(params, 0);
      const platform::VARIANT* b = platform::DispatchArgument(params, 1);
      // A missing operand counts as 0. The page's g.Add(2, 3) gives 5, which comes back to the
      // test as the record "sum=5".
      out = platform::Variant::Int((a ? platform::VariantToInt(*a) : 0) + (b ? platform::VariantToInt(*b) : 0));
    } else {
      // Reached by id 3, Name, the one table entry that the branches above leave over.
      out = platform::Variant::Utf8("Greenhollow");
    }
    // A caller that wants no result passes null. The value has to be copied, because `out` ends
    // with this call; for Record and Kind it is still the empty variant.
    if (result) platform::VariantCopy(result, &out);
    return S_OK;
  }
  // Matches a whole record and not a part of one, so waiting for "done" is not ended early by
  // "kinds done".
  bool Saw(const std::string& record) const {
    return std::find(records.begin(), records.end(), record) != records.end();
  }

  platform::ULONG references = 1;

 private:
  // The ids must agree with the branches in Invoke. A new member without a branch of its own would
  // fall into the last one and answer with the name.
  static constexpr platform::DispatchMember kMembers[] = {
      {"Record", 1, platform::DISPATCH_METHOD}, {"Add", 2, platform::DISPATCH_METHOD},
      {"Name", 3, platform::DISPATCH_PROPERTYGET}, {"Kind", 4, platform::DISPATCH_METHOD}};
};

std::string DataPathArgument() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The kernel separates the arguments in cmdline with NUL bytes, so the leading NUL in the
  // pattern accepts the option only at the start of an argument. The explicit length 11 (one NUL
  // and ten characters) is needed because a plain C string would end at that first byte.
  const size_t at = raw.find(std::string("\0-datapath=", 11));
  if (at == std::string::npos) return {};
  // Reading from c_str() stops at the NUL after this argument, so a path with spaces stays whole
  // and later arguments are left out.
  return std::string(raw.c_str() + at + 11);
}

// Runs the current test again in a child process whose install folder is a
// new temporary folder; true in the child, which then runs the test's body.
bool InInstallFolderChild() {
  if (!DataPathArgument().empty()) return true;
  // Lives until RunProcess has returned, so the folder is there for the child's whole run.
  testsupport::TempDir install("lumora-install");
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Narrows the child to this one test by its suite and name, for instance
  // BrowserHost.RefusedPagesGetDefinedValues; without the filter the child would run the whole
  // suite.
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const auto result = platform::RunProcess(
      {std::filesystem::read_symlink("/proc/self/exe").string(), filter, "-datapath=" + install.path().string()});
  // Carries a failure in the child over to the parent's test, with the process result as the
  // message. The false below then makes the parent's body return at once.
  EXPECT_TRUE(result.Succeeded()) << platform::DescribeProcessResult(result);
  return false;
}

// A virtual X server, a host window on it, and the engine created by class id.
class BrowserHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends a test that hangs instead of letting it hold the suite.
    alarm(40);
    // The parent stops here, with engine_ and x11_ still null, which is why TearDown tests both
    // before using them.
    if (DataPathArgument().empty()) return;
    ASSERT_TRUE(display_.Start()) << "Xvfb did not start";
    // The environment is set before the engine is created, so that the engine and the processes it
    // starts see these values.
    setenv("DISPLAY", display_.display().c_str(), 1);
    // The web process runs as root in containers and without a GPU.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Made canonical because the install folder the host reports to pages is canonical too; a
    // symbolic link in the temporary path would otherwise break the comparison of "folder=".
    install_ = std::filesystem::canonical(DataPathArgument());
    // The scoped store must be in place before registration, so that the entries land in it and
    // CoCreateInstance looks them up there.
    registry_.emplace();
    ASSERT_EQ(CallServerEntry("DllRegisterServer"), S_OK);
    ASSERT_EQ(platform::CoCreateInstance(CLSID_FELumora, nullptr, platform::CLSCTX_INPROC_SERVER, IID_IFELumora,
                                         reinterpret_cast<void**>(&engine_)),
              S_OK);
    x11_ = XOpenDisplay(display_.display().c_str());
    ASSERT_NE(x11_, nullptr);
    // A white 320 by 240 window; the drawing test counts on that background around the browser's
    // rectangle.
    window_ = XCreateSimpleWindow(x11_, DefaultRootWindow(x11_), 0, 0, 320, 240, 0, 0, 0xFFFFFF);
    XMapWindow(x11_, window_);
    // Waits until the X server has carried out the create and map requests, so the window exists
    // before its id is given to the engine, which is not part of this connection's request queue.
    XSync(x11_, False);
    // The pages receive this object as window.external.GameInterface, and their calls end up in
    // its records.
    ASSERT_EQ(engine_->Initialize(&game_), S_OK);
  }

  void TearDown() override {
    if (engine_) {
      // The engine is shut down and released before the connection closes, because closing it
      // destroys the host window in which the browser lives.
      engine_->Shutdown();
      engine_->Release();
    }
    if (x11_) XCloseDisplay(x11_);
    alarm(0);
    // The child ends here: the engine's threads must not meet the static destructors of a normal exit.
    if (!DataPathArgument().empty()) {
      // Stopped by hand, since _exit runs no destructors and the virtual display would not be
      // ended by its own.
      display_.Stop();
      // _exit does not flush stdio, so buffered test output would be lost without this.
      std::fflush(nullptr);
      // The exit status is how the verdict reaches the parent, which checks result.Succeeded().
      _exit(HasFailure() ? 1 : 0);
    }
  }

  void WritePage(const std::filesystem::path& path, const std::string& body) {
    // The zero margin and the pure green background let the drawing test count pixels of exactly
    // 0x00FF00 right up to the browser's edges.
    std::ofstream(path) << "<html><body style='margin:0;background:#00FF00'>" << body << "</body></html>";
  }

  // Places the browser at (10, 20) with a size of 300 by 200, always under the same name. S_OK
  // does not prove that the page was loaded: a file outside the install folder gets it too, so
  // tests judge by what the page reports.
  HRESULT CreateBrowser(const std::string& url) {
    platform::BSTR name = platform::BstrFromUtf8("frontend");
    platform::BSTR address = platform::BstrFromUtf8(url);
    const HRESULT hr = engine_->CreateBrowser(name, address, static_cast<long>(window_), 10, 20, 300, 200);
    // The caller keeps ownership of both strings across the call and frees them whatever the
    // result.
    platform::SysFreeString(name);
    platform::SysFreeString(address);
    return hr;
  }

  // Runs the host's message loop until the game saw `record` or 15 s passed.
  bool WaitFor(const std::string& record) {
    const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
    while (!game_.Saw(record) && g_get_monotonic_time() < end) {
      // Does not block when nothing is pending, so the deadline is checked about every 2 ms even
      // if no event arrives.
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return game_.Saw(record);
  }

  static std::string FileUrl(const std::filesystem::path& path) { return "file://" + path.string(); }

  testsupport::VirtualDisplay display_;
  std::optional<testsupport::ScopedRegistry> registry_;
  std::filesystem::path install_;
  // A raw pointer holding one reference, which TearDown gives up at a chosen point and not when
  // the members are destroyed.
  IFELumora* engine_ = nullptr;
  TestGame game_;
  Display* x11_ = nullptr;
  Window window_ = 0;
};

TEST_F(BrowserHost, PageReachesTheHostThroughWindowExternalAndIsDrawn) {
  if (!InInstallFolderChild()) return;
  WritePage(install_ / "index.html",
            "<script>var e = window.external, g = e.GameInterface;"
            "g.Record('folder=' + e.InstallFolder); g.Record('version=' + e.EngineVersion);"
            "g.Record('release=' + e.IsReleaseBuild); g.Record('args=' + e.CommandLineArgs);"
            "g.Record('name=' + g.Name); g.Record('sum=' + g.Add(2, 3)); g.Record('parent=' + e.ParentDocument);"
            "g.Record('window=' + e.OpenWindow(0)); g.Record('missing=' + e.NoSuchMember);"
            // Host objects come back to the host as themselves; the page's objects never pass for them.
            "g.Kind(g); g.Kind(e.GameInterface); g.Kind({}); g.Kind({ __lumoraHostId: 2 });"
            "var LumoraHostObject = Object; g.Kind({ __lumoraHostId: 2 });"
            "g.Kind({ get __lumoraHostId() { throw new Error('page getter'); } }); g.Record('kinds done');"
            "setTimeout(function() { g.Record('done'); }, 300);</script>");
  ASSERT_EQ(CreateBrowser(FileUrl(install_ / "index.html")), S_OK);
  // The page sends "done" from a 300 ms timer and not at the end of its script, which leaves time
  // for the green to be drawn before the pixels are read.
  ASSERT_TRUE(WaitFor("done"));
  EXPECT_TRUE(game_.Saw("folder=" + install_.string())) << testing::PrintToString(game_.records);
  EXPECT_TRUE(game_.Saw("version=Lumora 0.0.1.1"));
  EXPECT_TRUE(game_.Saw("release=1"));
  // The text starts with a space because it is whatever follows the quoted program name; the two
  // arguments appear in the order in which InInstallFolderChild passes them.
  EXPECT_TRUE(game_.Saw("args= --gtest_filter=BrowserHost.PageReachesTheHostThroughWindowExternalAndIsDrawn "
                        "-datapath=" + DataPathArgument()));
  EXPECT_TRUE(game_.Saw("name=Greenhollow"));
  EXPECT_TRUE(game_.Saw("sum=5"));
  EXPECT_TRUE(game_.Saw("parent=null"));
  EXPECT_TRUE(game_.Saw("window=null"));
  EXPECT_TRUE(game_.Saw("missing=undefined"));
  // Six Kind calls and the closing marker. The game object is recognised both directly and when
  // read again from e.GameInterface, while the four page objects, two of them claiming host id 2
  // and one with a throwing getter, stay plain objects.
  const std::vector<std::string> kinds = {"kind=self", "kind=self", "kind=object", "kind=object", "kind=object",
                                          "kind=object", "kinds done"};
  const auto firstKind = std::find(game_.records.begin(), game_.records.end(), "kind=self");
  EXPECT_EQ(std::vector<std::string>(firstKind, std::min(firstKind + 7, game_.records.end())), kinds);

  // The page's green fills the browser's rectangle of the host window; the rest stays white.
  XSync(x11_, False);
  XImage* image = XGetImage(x11_, window_, 0, 0, 320, 240, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int green = 0;
  int white = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Keeps the 24 colour bits, so that anything a server puts in the higher bits does not spoil
      // the comparison.
      const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
      // The rectangle from CreateBrowser with its far edges excluded: columns 10 to 309 and rows
      // 20 to 219.
      const bool inside = x >= 10 && x < 310 && y >= 20 && y < 220;
      if (inside && pixel == 0x00FF00) ++green;
      if (!inside && pixel == 0xFFFFFF) ++white;
    }
  XDestroyImage(image);
  // Nine tenths are enough, so small differences in drawing do not fail the test: more than 54000
  // of 60000 pixels inside must be green, and more than 15120 of the 16800 outside white.
  EXPECT_GT(green, 300 * 200 * 9 / 10);
  EXPECT_GT(white, (320 * 240 - 300 * 200) * 9 / 10);
}

TEST_F(BrowserHost, PagesOutsideTheInstallFolderGetNoHostObject) {
  if (!InInstallFolderChild()) return;
  testsupport::LoopbackServer server([](const std::string& request) {
    // Only /outside.html gets a script; any other request, the report included, is answered with
    // an empty page. The report uses the server because this page is expected to have no game
    // object to call.
    const std::string page = request.rfind("GET /outside.html", 0) == 0
                                 ? "<script>fetch('/report?external=' + typeof window.external);</script>"
                                 : "";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
  });
  const std::string base = "http://" + server.address();
  testsupport::TempDir elsewhere("lumora-elsewhere");
  WritePage(elsewhere / "outside.html", "<script>fetch('" + base + "/report?outsidefile');</script>");
  WritePage(install_ / "last.html", "<script>window.external.GameInterface.Record('done');</script>");

  ASSERT_EQ(CreateBrowser(base + "/outside.html"), S_OK);
  auto reported = [&] {
    // Cuts the request line at the second space, as the search starts at index 4, behind "GET ".
    // What is left is the method and path without the protocol version.
    for (const std::string& r : server.requests())
      if (r.rfind("GET /report?external=", 0) == 0) return r.substr(0, r.find(' ', 4));
    return std::string();
  };
  const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
  while (reported().empty() && g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  EXPECT_EQ(reported(), "GET /report?external=undefined");

  // A file outside the install folder is never loaded; the front end's own page still is.
  ASSERT_EQ(CreateBrowser(FileUrl(elsewhere / "outside.html")), S_OK);
  // There is no event to wait for when nothing should happen, so the loop runs for at least half a
  // second (100 times 5 ms) to give a page loaded by mistake the time to send its fetch.
  for (int i = 0; i < 100; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  ASSERT_EQ(CreateBrowser(FileUrl(install_ / "last.html")), S_OK);
  // Shows that the refused address leaves the host usable: the next page is loaded and reaches the
  // game.
  ASSERT_TRUE(WaitFor("done"));
  for (const std::string& r : server.requests()) EXPECT_EQ(r.find("outsidefile"), std::string::npos) << r;
}

TEST_F(BrowserHost, RequestUrlGetsAndPostsWithCallbacksAndRedirects) {
  if (!InInstallFolderChild()) return;
  testsupport::LoopbackServer server([](const std::string& request) {
    auto reply = [](const std::string& status, const std::string& headers, const std::string& body) {
      // `headers` must be empty or end each line with CRLF, because Content-Length follows it
      // directly.
      return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    };
    // The space after the path makes the match exact. The body holds single E9 bytes and names no
    // character set, and the expected record has U+00E9, so the test pins down that such a body is
    // not read as UTF-8.
    if (request.rfind("GET /hello ", 0) == 0) return reply("200 OK", "", "hello \xE9t\xE9");
    if (request.find(" /empty ") != std::string::npos) return reply("200 OK", "", "");
    if (request.rfind("POST /form ", 0) == 0) return reply("302 Found", "Location: /after\r\n", "");
    if (request.rfind("GET /after ", 0) == 0) return reply("200 OK", "", "posted");
    return reply("404 Not Found", "", "nothing");
  });
  const std::string base = "http://" + server.address();
  testsupport::TempDir elsewhere("lumora-elsewhere");
  std::ofstream(elsewhere / "data.txt") << "outside";
  std::ofstream(install_ / "data.txt") << "inside";
  const std::string outside = FileUrl(elsewhere / "data.txt");
  // Starts with the install folder's path but climbs out through "..", so a check that merely
  // compared the beginning of the path would let it pass.
  const std::string escape = FileUrl(install_ / ".." / elsewhere.path().filename() / "data.txt");
  // Refused requests give false at once, with no callback and nothing read, and the script goes on.
  WritePage(install_ / "request.html",
            "<script>var e = window.external, g = e.GameInterface, s = [];"
            "var cb = { requeststatus: function(c, m, p) { s.push(c); },"
            "           requestcomplete: function(t) { g.Record('complete=' + t); } };"
            "var quiet = { requestcomplete: function(t) { g.Record('quiet=' + t); } };"
            "function run(label, type, url, form) {"
            "  s = []; var r = e.RequestURL(type, url, form, '', cb);"
            "  g.Record(label + '=' + r + ' ' + s.join(',')); }"
            "run('get', 0, '" + base + "/hello', ''); run('post', 1, '" + base + "/form', 'a=1&b=2');"
            "run('missing', 0, '" + base + "/missing', ''); run('emptypost', 1, '" + base + "/empty', '');"
            "g.Record('noStatus=' + e.RequestURL(0, '" + base + "/hello', '', '', quiet));"
            "run('outside', 0, '" + outside + "', ''); run('escape', 0, '" + escape + "', '');"
            "run('ftp', 0, 'ftp://" + server.address() + "/hello', ''); run('script', 0, 'javascript:1', '');"
            "run('inside', 0, '" + FileUrl(install_ / "data.txt") + "', '');"
            "g.Record('done');</script>");
  ASSERT_EQ(CreateBrowser(FileUrl(install_ / "request.html")), S_OK);
  ASSERT_TRUE(WaitFor("done")) << testing::PrintToString(game_.records);
  // "complete=" comes before the line of its own run because the callbacks fire inside RequestURL,
  // before it returns. The redirected post goes through 1,2,3 and then starts again at 1, the 404
  // returns false without completing, and the empty reply goes from 2 straight to 6. Refused
  // requests end in a space, since their status list is empty.
  const std::vector<std::string> expected = {
      "complete=hello \u00E9t\u00E9", "get=true 1,2,4,5,6",
      "complete=posted",               "post=true 1,2,3,1,2,4,5,6",
      "missing=false 1,2,4,5",         "complete=",
      "emptypost=true 1,2,6",          "quiet=hello \u00E9t\u00E9",
      "noStatus=true",                 "outside=false ",
      "escape=false ",                 "ftp=false ",
      "script=false ",                 "complete=inside",
      "inside=true 1,2,4,5,6",         "done"};
  EXPECT_EQ(game_.records, expected);

  const auto requests = server.requests();
  // In order: /hello, /form, /after, /missing, /empty and /hello again from the callback without
  // requeststatus. The ftp, script and file requests must add none.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[1].rfind("POST /form ", 0), 0u);
  EXPECT_NE(requests[1].find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  // The form data has seven characters and must arrive unchanged as the end of the request.
  EXPECT_EQ(requests[1].substr(requests[1].size() - 7), "a=1&b=2");
  EXPECT_EQ(requests[2].rfind("GET /after ", 0), 0u);  // the redirect goes on as a GET
  EXPECT_EQ(requests[4].rfind("POST /empty ", 0), 0u);
  EXPECT_EQ(requests[4].find("Content-Type"), std::string::npos);  // no body, no form type
}

TEST_F(BrowserHost, RefusedPagesGetDefinedValues) {
  if (!InInstallFolderChild()) return;
  // Answers everything with success, so a request that got through by mistake would complete and
  // show up both in the callbacks and in the server's list.
  testsupport::LoopbackServer server([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  const std::string base = "http://" + server.address();
  // Once the page navigates away from the front end, the host runs nothing more for its script,
  // which still gets a value from every member and goes on to report them.
  WritePage(install_ / "refused.html",
            "<script>var e = window.external, g = e.GameInterface, r = [];"
            "var cb = { requeststatus: function() { r.push('status'); }, requestcomplete: function() { r.push('complete'); } };"
            "g.Record('before ' + g.Name);"
            "e.Navigate('" + base + "/away');"
            "try {"
            "  r.push('request=' + e.RequestURL(0, '" + base + "/hello', '', '', cb));"
            "  r.push('navigate=' + e.Navigate('" + base + "/elsewhere'));"
            "  r.push('pump=' + e.PumpMessages()); r.push('open=' + e.OpenWindow(0));"
            "  r.push('folder=' + e.InstallFolder); r.push('game=' + e.GameInterface);"
            "  r.push('record=' + g.Record('refused')); r.push('add=' + g.Add(1, 2)); r.push('name=' + g.Name);"
            "  e.InstallFolder = 'x'; r.push('set=' + e.InstallFolder);"
            "} catch (x) { r.push('threw=' + x); }"
            "var x = new XMLHttpRequest(); x.open('GET', '" + base + "/report?' + r.join(';'), false); x.send();"
            "</script>");
  ASSERT_EQ(CreateBrowser(FileUrl(install_ / "refused.html")), S_OK);
  auto reported = [&] {
    // Skips the 12 characters of "GET /report?" and takes everything up to the next space, which
    // leaves the page's list joined with semicolons.
    for (const std::string& r : server.requests())
      if (r.rfind("GET /report?", 0) == 0) return r.substr(12, r.find(' ', 12) - 12);
    return std::string();
  };
  const gint64 end = g_get_monotonic_time() + 15 * G_USEC_PER_SEC;
  // The wait watches the server and not the game, because after Navigate the page's calls to
  // Record no longer reach it.
  while (reported().empty() && g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  // Only RequestURL has a failure value of its own, false; the other members give undefined. A
  // callback that ran would have added "status" or "complete", and an exception "threw=", so the
  // exact match rules these out as well.
  EXPECT_EQ(reported(),
            "request=false;navigate=undefined;pump=undefined;open=undefined;folder=undefined;game=undefined;"
            "record=undefined;add=undefined;name=undefined;set=undefined");
  // The record made before Navigate shows that the game object worked until then; the later
  // Record('refused') must leave nothing.
  EXPECT_EQ(game_.records, std::vector<std::string>{"before Greenhollow"});
  for (const std::string& r : server.requests()) {
    EXPECT_EQ(r.find("/hello"), std::string::npos) << r;
    EXPECT_EQ(r.find("/elsewhere"), std::string::npos) << r;
  }
}

// Uses no fixture, so it runs in the test process itself with no display and no install folder;
// the scoped store keeps its entries apart.
TEST(BrowserServer, RegistrationRoundTripsInTheRegistryStore) {
  testsupport::ScopedRegistry registry;
  const std::string clsid = "CLSID\\{3E0CB0E9-76A8-11D5-8881-0002B313F7E9}";
  ASSERT_EQ(CallServerEntry("DllRegisterServer"), S_OK);
  EXPECT_EQ(ReadDefault("Lumora.FELumora.1"), "FELumora Class");
  EXPECT_EQ(ReadDefault("Lumora.FELumora\\CurVer"), "Lumora.FELumora.1");
  EXPECT_EQ(ReadDefault("Lumora.FELumora\\CLSID"), "{3E0CB0E9-76A8-11D5-8881-0002B313F7E9}");
  EXPECT_EQ(ReadDefault(clsid), "FELumora Class");
  EXPECT_EQ(ReadDefault(clsid + "\\ProgID"), "Lumora.FELumora.1");
  EXPECT_EQ(ReadDefault(clsid + "\\VersionIndependentProgID"), "Lumora.FELumora");
  // The registered path comes from the loaded library itself, so it is compared with the canonical
  // form of the path this test loads.
  EXPECT_EQ(ReadDefault(clsid + "\\InprocServer32"), std::filesystem::canonical(ServerPath()).string());
  EXPECT_EQ(ReadDefault(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ReadDefault(clsid + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(ReadDefault(clsid + "\\TypeLib"), "{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}");
  // The key is expected to exist without a default value; a key that was not created would read
  // "<no key>".
  EXPECT_EQ(ReadDefault(clsid + "\\Programmable"), "<no value>");
  EXPECT_EQ(ReadDefault("TypeLib\\{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}\\1.0"), "Lumora 1.0 Type Library");

  // Created by class id and by ProgID; the engine answers its three interfaces only.
  platform::CLSID byName{};
  // Resolves the name without a version suffix, which must lead to the same class id as the
  // constant.
  ASSERT_EQ(platform::CLSIDFromProgID("Lumora.FELumora", &byName), S_OK);
  EXPECT_EQ(byName, CLSID_FELumora);
  platform::IUnknown* engine = nullptr;
  ASSERT_EQ(platform::CoCreateInstance(byName, nullptr, platform::CLSCTX_INPROC_SERVER, platform::IID_IUnknown,
                                       reinterpret_cast<void**>(&engine)),
            S_OK);
  void* other = nullptr;
  EXPECT_EQ(engine->QueryInterface(IID_IFELumora, &other), S_OK);
  // Gives back the reference that the successful query added; the pointer is cast to the interface
  // asked for, since that is what the void pointer holds.
  static_cast<IFELumora*>(other)->Release();
  EXPECT_EQ(engine->QueryInterface(IID_IFEBrowserInstance, &other), platform::E_NOINTERFACE);
  // Without a display and a browser, the methods do nothing and succeed; an empty url makes nothing.
  auto* lumora = static_cast<IFELumora*>(nullptr);
  ASSERT_EQ(engine->QueryInterface(IID_IFELumora, reinterpret_cast<void**>(&lumora)), S_OK);
  platform::BSTR empty = platform::BstrFromUtf8("");
  EXPECT_EQ(lumora->CreateBrowser(empty, empty, 0, 0, 0, 10, 10), S_OK);
  EXPECT_EQ(lumora->DestroyBrowser(empty), S_OK);
  // Repeated on purpose: destroying a browser that does not exist has to succeed each time.
  EXPECT_EQ(lumora->DestroyBrowser(empty), S_OK);
  EXPECT_EQ(lumora->Shutdown(), S_OK);
  platform::SysFreeString(empty);
  // The two pointers each hold a reference to the same engine, so both have to be released.
  lumora->Release();
  engine->Release();

  ASSERT_EQ(CallServerEntry("DllUnregisterServer"), S_OK);
  EXPECT_EQ(ReadDefault("Lumora.FELumora.1"), "<no key>");
  EXPECT_EQ(ReadDefault("Lumora.FELumora"), "<no key>");
  EXPECT_EQ(ReadDefault(clsid), "<no key>");
  EXPECT_EQ(ReadDefault("TypeLib\\{3E0CB0EB-76A8-11D5-8881-0002B313F7E9}"), "<no key>");
  EXPECT_NE(ReadDefault("CLSID"), "<no key>");  // the CLSID key itself stays
  // With the entries removed, creation by class id must fail as not registered, although the same
  // call pattern worked earlier in this process.
  EXPECT_EQ(platform::CoCreateInstance(CLSID_FELumora, nullptr, platform::CLSCTX_INPROC_SERVER, IID_IFELumora,
                                       reinterpret_cast<void**>(&engine)),
            platform::REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace lumora
