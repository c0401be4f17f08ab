/*
 * Tests start-up, the settings file reader and the configuration store, both linked into this
 * program and through the shared library as a host loads it. A start-up test first writes its
 * settings file, then runs start-up or loads the library, because that is when the file is read,
 * and then looks at the configuration, the log or the last error. The reader and store tests at
 * the end use stores of their own, so their keys never reach the shared configuration.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "emitter/signer.h"
#include "emitter/telvane.h"
#include "support.h"

namespace telvane {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  std::string LastError() {
    char buffer[256];
    return Telvane_GetExceptionMessage(buffer, sizeof buffer);
  }
  test::Home home_;
};

// A missing file counts as a successful read, so the defaults stand and no error is reported.
TEST_F(StartUpTest, MissingFileKeepsTheDefaults) {
  home_.StartUp();
  const ConfigStore& config = Config();
  EXPECT_EQ(config.Get("ServerAddress"), "");
  EXPECT_EQ(config.Get("SendStrategy"), "STANDARD");
  EXPECT_EQ(config.GetInt("SendStrategyThreshold"), 0);
  EXPECT_EQ(config.Get("LogDirectory"), home_.dir());
  EXPECT_EQ(config.Get("SignatureKey"), TELVANE_DEFAULT_SIGNATURE_KEY);
  // GameID has no default: Get shows it as absent, while GetInt gives 0 and so cannot tell absent
  // from zero.
  EXPECT_FALSE(config.Get("GameID").has_value());
  EXPECT_EQ(config.GetInt("GameID"), 0);
  EXPECT_TRUE(config.IsHighPriorityType("GAMEFINAL"));
  EXPECT_FALSE(config.IsHighPriorityType("GAMEUPDATE"));
  EXPECT_EQ(TheLog().Level(), 1);
  EXPECT_EQ(LastError(), "");
  EXPECT_FALSE(AuthorizationOptional());
}

TEST_F(StartUpTest, ValidFileAppliesOnlyTheStartUpKeys) {
  home_.WriteConfig(
      "# comment\n"
      "\n"
      "ServerAddress = 127.0.0.1:8080 \n"
      "ServerTarget=games/post\n"
      "SendStrategy=ALWAYS\n"
      "SignatureKey=secret\n"
      "HighPriorityMessages=GAMEUPDATE\n"
      "serveraddress=ignored\n"
      "LogFilename=other.log\n"
      "LogLevel=3\n");
  home_.StartUp();
  const ConfigStore& config = Config();
  // The blanks around the equals sign and at the end of the line are not part of the value.
  EXPECT_EQ(config.Get("ServerAddress"), "127.0.0.1:8080");
  EXPECT_EQ(config.Get("ServerTarget"), "games/post");
  // SendStrategy, SignatureKey and HighPriorityMessages are set in the file but are not taken over
  // at start-up, so the defaults remain.
  EXPECT_EQ(config.Get("SendStrategy"), "STANDARD");
  EXPECT_EQ(config.Get("SignatureKey"), TELVANE_DEFAULT_SIGNATURE_KEY);
  EXPECT_FALSE(config.IsHighPriorityType("GAMEUPDATE"));
  // Key names are case-sensitive: the lower-case line neither replaces ServerAddress nor becomes a
  // key of its own.
  EXPECT_FALSE(config.Get("serveraddress").has_value());
  EXPECT_EQ(TheLog().Level(), 3);
  EXPECT_EQ(TheLog().Path(), home_.path("other.log"));
  EXPECT_EQ(LastError(), "");

  // Reading the file again through the export changes nothing.
  home_.WriteConfig("ServerAddress=changed\n");
  Telvane_ReadConfigFile();
  EXPECT_EQ(Config().Get("ServerAddress"), "127.0.0.1:8080");
}

TEST_F(StartUpTest, BadThirdLineKeepsTheFirstTwoAndReportsError10) {
  home_.WriteConfig("ServerAddress=first\nServerTarget=second\nno equals sign\nLogLevel=3\n");
  home_.StartUp();
  // Lines take effect as they are read, and reading stops at the first bad one. The third line
  // fails here, so LogLevel=3 on the fourth is never reached and the level stays at 1.
  EXPECT_EQ(Config().Get("ServerAddress"), "first");
  EXPECT_EQ(Config().Get("ServerTarget"), "second");
  EXPECT_EQ(TheLog().Level(), 1);
  EXPECT_EQ(LastError(), "Invalid configuration file");
  EXPECT_EQ(home_.log(), "EXCEPTION( ConfigFileException ): Invalid configuration file\n");
}

TEST_F(StartUpTest, LogLevelOfLettersTurnsTheLogOff) {
  home_.WriteConfig("LogLevel=abc\n");
  home_.StartUp();
  // Text without leading digits reads as the integer 0, not as an error, and so replaces the
  // default level of 1.
  EXPECT_EQ(TheLog().Level(), 0);
}

// The library as the host loads it: start-up runs at load and the exports
// are there by name.
TEST_F(StartUpTest, LoadingTheLibraryRunsStartUp) {
  // Written before dlopen, since loading reads it. This test never calls StartUp itself, so the
  // error text found below must come from the load.
  home_.WriteConfig("ServerTarget=x\nbad line\n");
  void* library = dlopen(TELVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using GetMessage = char* (*)(char*, int32_t);
  using GetFactory = ComponentFactory* (*)();
  // The exports have C linkage, so dlsym finds them by their plain names; the casts must match the
  // declared signatures.
  auto get_message = reinterpret_cast<GetMessage>(dlsym(library, "Telvane_GetExceptionMessage"));
  auto get_factory = reinterpret_cast<GetFactory>(dlsym(library, "Telvane_GetComponentFactory"));
  for (const char* name : {"Telvane_ReadConfigFile", "Telvane_SetLogDirectory", "Telvane_SetLogFilename",
                           "Telvane_SetLogLevel"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  ASSERT_NE(get_message, nullptr);
  ASSERT_NE(get_factory, nullptr);
  char buffer[64];
  EXPECT_STREQ(get_message(buffer, sizeof buffer), "Invalid configuration file");
  ComponentFactory* factory = get_factory();
  int32_t error = 1;
  Component* id = factory->CreateComponent(kUniqueIdGeneratorId, &error);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(error, 0);
  // The first ids after load carry the call counter 00, 01.
  char first[29], second[29];
  static_cast<UniqueIdGenerator*>(id)->MakeId(first);
  static_cast<UniqueIdGenerator*>(id)->MakeId(second);
  // An id has 28 digits, so offset 26 leaves the last two, which hold the call counter. This works
  // only because the library was just loaded and no id was made before.
  EXPECT_STREQ(first + 26, "00");
  EXPECT_STREQ(second + 26, "01");
  // Objects go back before dlclose, because their virtual functions live in the library's code.
  EXPECT_EQ(id->Release(), 0);
  dlclose(library);
}

// A host's session through the loaded library's tables only: a final
// message goes out signed with the built-in key.
TEST_F(StartUpTest, HostSendsAGameThroughTheLoadedLibrary) {
  void* library = dlopen(TELVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto get_factory =
      reinterpret_cast<ComponentFactory* (*)()>(dlsym(library, "Telvane_GetComponentFactory"));
  ComponentFactory* factory = get_factory();
  auto* emitter = static_cast<Emitter*>(factory->CreateEmitter());
  auto* message = static_cast<GameFinalMessage*>(factory->CreateGameFinalMessage());
  ASSERT_NE(emitter, nullptr);
  ASSERT_NE(message, nullptr);
  // An output file takes the place of a server, so the test needs no network.
  const std::string out = home_.path("games.xml");
  emitter->Initialize();
  emitter->SetOutputFile(out.c_str());
  emitter->SetGameID("product");
  emitter->SetGameSessionID("session");
  emitter->SetAuthorizationContext("ticket");
  int32_t error = -1;
  // The returned handle, not the event's name, is what later calls use to reach the event.
  const int32_t shot = message->CreateEvent("shot");
  message->SetEventItem(shot, "club", "driver", &error);
  message->SetPlayerItem("al", "score", int32_t{72});
  emitter->SendGameMessage(message, &error);
  EXPECT_EQ(error, 0);

  // Read without a call to Flush: GAMEFINAL is a high-priority type by default, and the message
  // must be in the file once SendGameMessage returns.
  std::string written = test::ReadText(out);
  EXPECT_EQ(written.rfind("<ZELLMESSAGE><HEADER><GAMEHEADER><GAMEID><LUDARCPRODUCTID>product<", 0), 0u) << written;
  EXPECT_NE(written.find("<PLAYER name=\"al\"><INFO name=\"score\">72</INFO></PLAYER>"), std::string::npos);
  MessageSigner signer;
  // Verify also removes the signature element from the text. It has to run before the comparison
  // below, because GetXml returns the message unsigned.
  EXPECT_EQ(signer.Verify(written, TELVANE_DEFAULT_SIGNATURE_KEY), 0);
  EXPECT_EQ(written, message->GetXml());

  EXPECT_EQ(message->Release(), 0);
  EXPECT_EQ(emitter->Release(), 0);
  dlclose(library);
}

// The folder is the user's own in every case: without HOME it comes from the
// password database, never from a folder that every user can write to.
TEST(TelvaneHomeTest, FolderIsPerUser) {
  // The flag keeps a variable that was unset apart from one that was set to an empty string, so
  // that each can be restored exactly.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"GREENHOLLOW_TELVANE_DIR", "", false}, {"XDG_DATA_HOME", "", false}, {"HOME", "", false}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;

  unsetenv("GREENHOLLOW_TELVANE_DIR");
  setenv("XDG_DATA_HOME", "/data/u", 1);
  EXPECT_EQ(TelvaneHome(), "/data/u/greenhollow/Telvane");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(TelvaneHome(), "/home/u/.local/share/greenhollow/Telvane");
  unsetenv("HOME");
  const passwd* entry = getpwuid(geteuid());
  // Repeats the fallback of TelvaneHome, because the expected folder depends on the account that
  // runs the test. For a home of "/" the expected path starts with a single slash.
  const std::string home = entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : "/";
  EXPECT_EQ(TelvaneHome(), (home == "/" ? "" : home) + "/.local/share/greenhollow/Telvane");
  setenv("GREENHOLLOW_TELVANE_DIR", "/t", 1);
  // The explicit folder is used as it is, with no "greenhollow/Telvane" added.
  EXPECT_EQ(TelvaneHome(), "/t");

  // Later tests in this process see the same environment. The checks above are EXPECTs, which
  // carry on after a failure, so this line is still reached.
  for (const Saved& s : saved) s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
}

struct ReaderCase {
  const char* name;
  std::string text;
  bool ok;
  const char* key;       // checked when set
  const char* expected;  // its value, or null for absent
};

TEST(ConfigReaderTest, Grammar) {
  // The length limit counts the whole line without its line feed: "A=" and 997 letters make 999
  // and pass, while 998 letters make 1000 and fail, leaving B unread. The Ctrl-Z string is split
  // in two because the C after it would otherwise be read as another hexadecimal digit.
  const ReaderCase cases[] = {
      {"spaces around the equals sign", "A = b c \n", true, "A", "b c"},
      {"later equals signs belong to the value", "A=b=c\n", true, "A", "b=c"},
      {"comment only in the first column", " #A=b\n", true, "#A", "b"},
      {"last line without line feed", "A=b", true, "A", "b"},
      {"CR LF line ends", "A=b\r\nC=d\r\n", true, "C", "d"},
      {"reading stops at Ctrl-Z", "A=b\n\x1a" "C=d\n", true, "C", nullptr},
      {"line starting with equals", "=b\n", false, nullptr, nullptr},
      {"blanks then equals", "   =b\n", false, nullptr, nullptr},
      {"key without equals", "ServerAddress\n", false, nullptr, nullptr},
      {"line of spaces", "    \n", false, nullptr, nullptr},
      {"999 characters", "A=" + std::string(997, 'x') + "\n", true, nullptr, nullptr},
      {"1000 characters", "A=" + std::string(998, 'x') + "\nB=c\n", false, "B", nullptr},
  };
  test::Home home;
  for (const ReaderCase& c : cases) {
    // A new store for each case, so that a key left by an earlier case cannot satisfy a check or
    // break one for an absent key.
    ConfigStore store;
    home.WriteConfig(c.text);
    // With false the reader takes any key, such as A or #A, and not just those allowed at
    // start-up.
    EXPECT_EQ(store.ReadFile(home.path("Telvane.cfg"), false), c.ok) << c.name;
    if (c.key == nullptr) continue;
    if (c.expected) {
      EXPECT_EQ(store.Get(c.key), c.expected) << c.name;
    } else {
      EXPECT_FALSE(store.Get(c.key).has_value()) << c.name;
    }
  }
  ConfigStore store;
  home.WriteConfig("A=" + std::string(997, 'x') + "\n");
  ASSERT_TRUE(store.ReadFile(home.path("Telvane.cfg"), false));
  EXPECT_EQ(store.Get("A")->size(), 997u);
  EXPECT_TRUE(store.ReadFile(home.path("missing.cfg"), false));
}

TEST(ConfigStoreTest, HighPrioritySetAndIntegers) {
  ConfigStore store;
  // The list is split at commas, blanks around a name are dropped, and empty or repeated entries
  // do no harm.
  store.Set("HighPriorityMessages", "GAMEFINAL, GAMEUPDATE ,,GAMEFINAL");
  EXPECT_TRUE(store.IsHighPriorityType("GAMEFINAL"));
  EXPECT_TRUE(store.IsHighPriorityType("GAMEUPDATE"));
  EXPECT_FALSE(store.IsHighPriorityType("gamefinal"));
  store.Set("HighPriorityMessages", " , ,");
  EXPECT_FALSE(store.IsHighPriorityType("GAMEFINAL"));
  // Empty entries are not stored, so an empty type does not match a list made only of blanks and
  // commas.
  EXPECT_FALSE(store.IsHighPriorityType(""));

  // Leading blanks and a sign are accepted, reading ends at the first character that is no digit,
  // and values out of range are clamped: 99999999999 becomes INT32_MAX.
  const std::pair<const char*, int32_t> numbers[] = {
      {"  42abc", 42}, {"-7", -7}, {"+8", 8}, {"x1", 0}, {"", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
  for (const auto& [text, value] : numbers) {
    store.Set("N", text);
    EXPECT_EQ(store.GetInt("N"), value) << text;
  }
  store.SetInt("N", -12);
  EXPECT_EQ(store.Get("N"), "-12");
  // A null value stores an empty string; the key stays present.
  store.Set("N", nullptr);
  EXPECT_EQ(store.Get("N"), "");
}

}  // namespace
}  // namespace telvane
