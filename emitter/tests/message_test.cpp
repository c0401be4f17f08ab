/*
 * Checks the exact XML of the messages, the errors they report and their priority flag. Tests on
 * the fixture get a fresh home folder and start-up, create messages through the component factory
 * by type id, edit them with setters and compare GetXml with text that GameHeader and Wrap help to
 * build. Failures show up in the error argument, and their wording is read back through LastError.
 * The first two tests need no fixture, because they call free text functions directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "emitter/telvane.h"
#include "emitter/xmltext.h"
#include "support.h"

namespace telvane {
namespace {

// The game header of a message holding only product and session id.
std::string GameHeader(const std::string& product, const std::string& session, const std::string& rest = "") {
  // Both values go in as they are, so special characters must already be escaped. The elements are
  // written even when the values are empty, just as a message without these ids writes them.
  return "<GAMEHEADER><GAMEID><LUDARCPRODUCTID>" + product + "</LUDARCPRODUCTID></GAMEID><GAMESESSIONID>" +
         session + "</GAMESESSIONID>" + rest + "</GAMEHEADER>";
}

std::string Wrap(const std::string& header, const std::string& body) {
  // The header closes before the body begins, so header items belong in the first argument and the
  // element of the message type in the second.
  return "<ZELLMESSAGE><HEADER>" + header + "</HEADER>" + body + "</ZELLMESSAGE>";
}

// Keeps the messages a test creates and releases them in TearDown, which runs before the members,
// and with them the temporary folder, are destroyed.
class MessageTest : public ::testing::Test {
 protected:
  // The constructor of home_ has already set the environment variable, so start-up sees the new
  // folder. The call also resets the last error, so text left by an earlier test cannot satisfy
  // LastError.
  void SetUp() override { home_.StartUp(); }
  template <class T>
  T* Create(int32_t type) {
    int32_t error = 1;
    // The cast is unchecked: type must be the id that belongs to T, or the pointer would stand for
    // the wrong class.
    auto* object = static_cast<T*>(Telvane_GetComponentFactory()->CreateComponent(type, &error));
    made_.push_back(object);
    return object;
  }
  void TearDown() override {
    for (Component* object : made_) object->Release();
  }
  std::string LastError() {
    char buffer[128];
    // The result becomes a std::string while buffer is still alive, so the text outlives this
    // call.
    return Telvane_GetExceptionMessage(buffer, sizeof buffer);
  }
  test::Home home_;
  std::vector<Component*> made_;
};

TEST(NumberTextTest, Table) {
  // The rows stand on both sides of the borders between fixed and exponent form: 0.15 has exponent
  // -1 and stays fixed, while 0.05 has -2 and becomes 5.e-002; 123456789012345 has exponent 14,
  // while 1e15 has 15. The value 99999999999999.99 needs sixteen digits, so rounding to fifteen
  // lifts it to 100000000000000, which has no decimals and therefore no point.
  const std::pair<double, const char*> doubles[] = {
      {5, "5."},
      {0.5, "0.5"},
      {2.25, "2.25"},
      {-100, "-100."},
      {0.05, "5.e-002"},
      {-0.05, "-5.e-002"},
      {1e20, "1.e+020"},
      {1e-300, "1.e-300"},
      {123456789012345.0, "123456789012345"},
      {99999999999999.99, "100000000000000"},
      {1e15, "1.e+015"},
      {0, "0."},
      {0.15, "0.15"},
      {1.0 / 3, "0.333333333333333"},
      {123.456, "123.456"},
      {2.0 / 3 * 1e-5, "6.66666666666667e-006"},
  };
  for (const auto& [value, text] : doubles) EXPECT_EQ(NumberText(value), text) << value;
  // Written as a subtraction because 2147483648 itself does not fit in an int.
  EXPECT_EQ(NumberText(int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(NumberText(int32_t{42}), "42");
}

TEST(XmlTextTest, NamesAndEscaping) {
  EXPECT_FALSE(IsValidName(nullptr));
  EXPECT_FALSE(IsValidName(""));
  // One ASCII letter or digit anywhere makes a name valid; hyphens alone do not.
  EXPECT_FALSE(IsValidName("---"));
  EXPECT_TRUE(IsValidName("a-"));
  EXPECT_TRUE(IsValidName("-7-"));
  // Element text keeps both kinds of quote, as they could only end an attribute value.
  EXPECT_EQ(EscapeText("a<b>&\"'"), "a&lt;b&gt;&amp;\"'");
  EXPECT_EQ(EscapeAttribute("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  // Text that is already escaped gets its ampersand escaped again, so escaping must happen exactly
  // once.
  EXPECT_EQ(EscapeText("&amp;"), "&amp;amp;");
}

TEST_F(MessageTest, BaseMessagesAndHeaderItems) {
  EXPECT_STREQ(Create<Message>(kMessageId)->GetXml(), "<ZELLMESSAGE></ZELLMESSAGE>");

  auto* header = Create<HeaderMessage>(kHeaderMessageId);
  EXPECT_STREQ(header->GetXml(), "<ZELLMESSAGE><HEADER></HEADER></ZELLMESSAGE>");
  // Items come out in byte order of their names, not in the order they were set. Capitals have
  // lower codes, so B stands before a, b and e.
  header->SetHeaderInfo("b", int32_t{2});
  header->SetHeaderInfo("a", "first");
  header->SetHeaderInfo("a", "x<&");  // replaces
  header->SetHeaderInfo("B", 0.5);
  // A null value keeps the item but gives it no text, while a null name or one without a letter or
  // digit adds nothing.
  header->SetHeaderInfo("e", static_cast<const char*>(nullptr));
  header->SetHeaderInfo("--", "ignored");
  header->SetHeaderInfo(nullptr, "ignored");
  EXPECT_STREQ(header->GetXml(),
               "<ZELLMESSAGE><HEADER><INFO name=\"B\">0.5</INFO><INFO name=\"a\">x&lt;&amp;</INFO>"
               "<INFO name=\"b\">2</INFO><INFO name=\"e\"/></HEADER></ZELLMESSAGE>");
  header->SetPriority(true);
  EXPECT_TRUE(header->IsHighPriority());
  // Clear drops the items and the priority flag together.
  header->Clear();
  EXPECT_FALSE(header->IsHighPriority());
  EXPECT_STREQ(header->GetXml(), "<ZELLMESSAGE><HEADER></HEADER></ZELLMESSAGE>");
}

TEST_F(MessageTest, GameMessageHeaderAndTrees) {
  auto* game = Create<GameMessage>(kGameMessageId);
  // GetXml does not wait for a complete message: without a type, the body element has an empty
  // name.
  EXPECT_STREQ(game->GetXml(), Wrap(GameHeader("", ""), "<></>").c_str());

  int32_t error = 1;
  game->SetMessageType("Info", &error);
  EXPECT_EQ(error, 0);
  game->SetLudarcProductID("p&1");
  game->SetGameSessionID("s");
  game->SetServiceID("svc");
  game->SetAuthorizationContext("auth<x/>");
  game->SetUserName("u");
  game->SetHeaderInfo("h", "v");
  // Item text keeps its double quote, while the tree name below is an attribute and gets the quote
  // as an entity.
  game->SetItem("item", "a\"b");
  game->SetItem("item", int32_t{3});  // duplicates kept
  game->SetItem("empty");
  const int32_t tree = game->CreateTree("T");
  const int32_t leaf = game->CreateTree("L\"");
  // Handles count up from 0 in order of creation; a name without a letter or digit yields -1
  // instead.
  EXPECT_EQ(tree, 0);
  EXPECT_EQ(leaf, 1);
  EXPECT_EQ(game->CreateTree("-"), -1);
  game->SetTreeItem(tree, "x", 1.5, &error);
  game->SetTreeItem(leaf, "y", &error);
  game->AddTreeChild(tree, leaf, &error);
  game->AddTreeChild(tree, tree, &error);  // a cycle: cut where it recurs
  game->AddTree(tree, &error);
  // The leaf is already a child of the first tree. Linking it to the message as well makes its
  // content appear a second time.
  game->AddTree(leaf, &error);
  EXPECT_EQ(error, 0);

  // Header values are escaped like every other text.
  const std::string expected = Wrap(
      "<GAMEHEADER><GAMEID><LUDARCPRODUCTID>p&amp;1</LUDARCPRODUCTID><SERVICEID>svc</SERVICEID></GAMEID>"
      "<GAMESESSIONID>s</GAMESESSIONID><AUTHORIZATIONCONTEXT>auth&lt;x/&gt;</AUTHORIZATIONCONTEXT>"
      "<USERNAME>u</USERNAME></GAMEHEADER><INFO name=\"h\">v</INFO>",
      "<Info><INFO name=\"item\">a\"b</INFO><INFO name=\"item\">3</INFO><INFO name=\"empty\"/>"
      "<INFOTREE name=\"T\"><INFO name=\"x\">1.5</INFO>"
      "<INFOTREE name=\"L&quot;\"><INFO name=\"y\"/></INFOTREE><INFOTREE name=\"T\"></INFOTREE></INFOTREE>"
      "<INFOTREE name=\"L&quot;\"><INFO name=\"y\"/></INFOTREE></Info>");
  // Inside T the item x comes first, then the child with y, then T once more as an empty element,
  // because a tree met inside itself is written without its content.
  EXPECT_EQ(game->GetXml(), expected);

  game->Clear();
  EXPECT_EQ(game->MessageType(), "");
  // Clear drops the trees too, so counting restarts at 0 and handle 1 from before no longer
  // exists.
  EXPECT_EQ(game->CreateTree("again"), 0);
  game->SetTreeItem(1, "x", &error);
  EXPECT_EQ(error, kInvalidHandleException);
  EXPECT_STREQ(game->GetXml(), Wrap(GameHeader("", ""), "<></>").c_str());
}

TEST_F(MessageTest, GameMessageErrors) {
  auto* game = Create<GameMessage>(kGameMessageId);
  struct TypeCase {
    const char* type;
    const char* text;
  };
  // The first five rows fail on form: a type must begin with a letter and hold no space. The last
  // three are reserved words, compared with case, since Info was accepted in the test above and
  // INFO is refused.
  const TypeCase types[] = {
      {nullptr, "Message type has invalid format"},     {"", "Message type has invalid format"},
      {"1abc", "Message type has invalid format"},      {"a b", "Message type has invalid format"},
      {"_a", "Message type has invalid format"},        {"INFO", "Cannot set reserved message type"},
      {"GAMEFINAL", "Cannot set reserved message type"}, {"HEADER", "Cannot set reserved message type"},
  };
  for (const TypeCase& c : types) {
    // Starts at 0, so only the call itself can bring in the exception code.
    int32_t error = 0;
    game->SetMessageType(c.type, &error);
    EXPECT_EQ(error, kMessageTypeException) << (c.type ? c.type : "null");
    EXPECT_EQ(LastError(), c.text);
    EXPECT_EQ(game->MessageType(), "");
  }
  int32_t error = 1;
  // Underscore, hyphen and digit are accepted after the first letter. The start value of 1 shows
  // that success writes 0.
  game->SetMessageType("My_type-2", &error);
  EXPECT_EQ(error, 0);

  const int32_t tree = game->CreateTree("t");
  // The only tree has handle 0, so 1 is the first handle past the end, and -1 is what CreateTree
  // returns for a refused name.
  const std::pair<int32_t, int32_t> links[] = {{tree, 5}, {-1, tree}, {1, tree}};
  const char* link_texts[] = {"Invalid child tree handle", "Invalid parent tree handle",
                              "Invalid parent tree handle"};
  for (size_t i = 0; i < 3; ++i) {
    game->AddTreeChild(links[i].first, links[i].second, &error);
    EXPECT_EQ(error, kInvalidHandleException);
    EXPECT_EQ(LastError(), link_texts[i]);
  }
  for (int32_t handle : {-1, 1}) {
    // Reset before each call, so the code left by one failure cannot stand in for the next.
    error = 0;
    game->SetTreeItem(handle, "a", "b", &error);
    EXPECT_EQ(error, kInvalidHandleException);
    error = 0;
    game->AddTree(handle, &error);
    EXPECT_EQ(error, kInvalidHandleException);
    EXPECT_EQ(LastError(), "Invalid tree handle");
  }
}

TEST_F(MessageTest, ValidationOrder) {
  auto* game = Create<GameMessage>(kGameMessageId);
  int32_t error = 0;
  // Validate reports one gap at a time, and the missing type comes first.
  game->Validate(false, &error);
  EXPECT_EQ(error, kMessageDataException);
  EXPECT_EQ(LastError(), "Message type has not been set");
  game->SetMessageType("T", &error);
  // Each row pairs the text reported while a field is missing with the setter that then fills it.
  // The rows follow the order of the checks, so swapping them would make the loop meet another
  // text.
  const std::pair<void (GameMessage::*)(const char*), const char*> steps[] = {
      {&GameMessage::SetLudarcProductID, "Ludarc product ID has not been set"},
      {&GameMessage::SetGameSessionID, "Game session ID has not been set"},
      {&GameMessage::SetAuthorizationContext, "Authorization context has not been set"},
  };
  for (const auto& [set, text] : steps) {
    game->Validate(false, &error);
    EXPECT_EQ(error, kMessageDataException);
    EXPECT_EQ(LastError(), text);
    // Authorization is now the only gap left, so passing true must succeed where false has just
    // failed.
    if (set == &GameMessage::SetAuthorizationContext) {
      game->Validate(true, &error);  // authorization optional
      EXPECT_EQ(error, 0);
    }
    (game->*set)("v");
  }
  game->Validate(false, &error);
  EXPECT_EQ(error, 0);
}

TEST_F(MessageTest, JoinAndCreateMessages) {
  const std::string header = GameHeader("", "");
  auto* join = Create<GameJoinMessage>(kGameJoinMessageId);
  // SETUP and PLAYER are written even when nothing has been put in them.
  EXPECT_EQ(join->GetXml(), Wrap(header, "<GAMEJOIN><SETUP></SETUP><PLAYER></PLAYER></GAMEJOIN>"));
  int32_t error = 0;
  // The type is fixed at construction, so even a well-formed name is refused.
  join->SetMessageType("OTHER", &error);
  EXPECT_EQ(error, kMessageTypeException);
  EXPECT_EQ(LastError(), "Cannot change preset message type");
  EXPECT_FALSE(join->IsHighPriority());
  const int32_t tree = join->CreateTree("t");
  join->SetSetupItem("course", "Hill");
  join->SetSetupItem("holes", int32_t{18});
  join->AddSetupTree(tree, &error);
  join->SetPlayerItem("hcp", 4.5);
  // Only handle 0 exists. The failed call leaves no trace in the XML below.
  join->AddPlayerTree(7, &error);
  EXPECT_EQ(error, kInvalidHandleException);
  // Items of the message itself follow its sections.
  join->SetItem("root");
  EXPECT_EQ(join->GetXml(),
            Wrap(header,
                 "<GAMEJOIN><SETUP><INFO name=\"course\">Hill</INFO><INFO name=\"holes\">18</INFO>"
                 "<INFOTREE name=\"t\"></INFOTREE></SETUP><PLAYER><INFO name=\"hcp\">4.5</INFO></PLAYER>"
                 "<INFO name=\"root\"/></GAMEJOIN>"));
  join->Clear();
  // Clear empties the sections but keeps the preset type, unlike a plain game message, whose type
  // becomes empty.
  EXPECT_EQ(join->MessageType(), "GAMEJOIN");
  EXPECT_EQ(join->GetXml(), Wrap(header, "<GAMEJOIN><SETUP></SETUP><PLAYER></PLAYER></GAMEJOIN>"));

  auto* create = Create<GameCreateMessage>(kGameCreateMessageId);
  EXPECT_EQ(create->GetXml(), Wrap(header, "<GAMECREATE><SETUP></SETUP></GAMECREATE>"));
  // Players are told apart by exact name, so al and Al are two players. They are written in byte
  // order, where the double quote has a lower code than l and so puts its player before al.
  create->SetPlayerItem("bob", "score", int32_t{70});
  create->SetPlayerItem("al", "score", int32_t{71});
  create->SetPlayerItem("Al", "score", int32_t{72});
  create->SetPlayerItem("x", "--");  // makes an empty player
  create->SetPlayerItem("--", "ignored");
  create->SetPlayerItem("a\"l", "q");
  error = 5;
  // No tree exists yet, so handle 0 would fail for a valid player. The refused player name is
  // looked at first and gives 0, and the start value of 5 shows that this is really written.
  create->AddPlayerTree("--", 0, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(create->GetXml(),
            Wrap(header,
                 "<GAMECREATE><SETUP></SETUP>"
                 "<PLAYER name=\"Al\"><INFO name=\"score\">72</INFO></PLAYER>"
                 "<PLAYER name=\"a&quot;l\"><INFO name=\"q\"/></PLAYER>"
                 "<PLAYER name=\"al\"><INFO name=\"score\">71</INFO></PLAYER>"
                 "<PLAYER name=\"bob\"><INFO name=\"score\">70</INFO></PLAYER>"
                 "<PLAYER name=\"x\"></PLAYER></GAMECREATE>"));
  create->Clear();
  EXPECT_EQ(create->GetXml(), Wrap(header, "<GAMECREATE><SETUP></SETUP></GAMECREATE>"));
}

TEST_F(MessageTest, UpdateFinalAndValidateMessages) {
  const std::string header = GameHeader("", "");
  EXPECT_EQ(Create<GameValidateMessage>(kGameValidateMessageId)->GetXml(),
            Wrap(header, "<GAMEVALIDATE></GAMEVALIDATE>"));

  auto* update = Create<GameUpdateMessage>(kGameUpdateMessageId);
  EXPECT_FALSE(update->IsHighPriority());
  EXPECT_EQ(update->GetXml(), Wrap(header, "<GAMEUPDATE><EVENTLIST></EVENTLIST></GAMEUPDATE>"));
  EXPECT_EQ(update->CreateEvent(""), -1);
  const int32_t first = update->CreateEvent("shot");
  // Events are not looked up by name: the same name makes a second event with its own handle and
  // items.
  const int32_t second = update->CreateEvent("shot");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  int32_t error = 1;
  update->SetEventItem(first, "club", "7i", &error);
  update->SetEventItem(second, "yards", 152.5, &error);
  update->SetEventItem(second, "flag", &error);
  EXPECT_EQ(error, 0);
  update->AddEventTree(first, -1, &error);
  EXPECT_EQ(LastError(), "Invalid tree handle");
  // Neither event 2 nor tree 0 exists at this point, so this text shows that the event handle is
  // checked first.
  update->AddEventTree(2, 0, &error);
  EXPECT_EQ(LastError(), "Invalid event handle");
  const int32_t tree = update->CreateTree("wind");
  update->AddEventTree(first, tree, &error);
  EXPECT_EQ(error, 0);
  update->SetPlayerItem("bob", "hole", int32_t{3});
  EXPECT_EQ(update->GetXml(),
            Wrap(header,
                 "<GAMEUPDATE><EVENTLIST>"
                 "<EVENT name=\"shot\"><INFO name=\"club\">7i</INFO><INFOTREE name=\"wind\"></INFOTREE></EVENT>"
                 "<EVENT name=\"shot\"><INFO name=\"yards\">152.5</INFO><INFO name=\"flag\"/></EVENT>"
                 "</EVENTLIST><PLAYER name=\"bob\"><INFO name=\"hole\">3</INFO></PLAYER></GAMEUPDATE>"));
  update->Clear();
  update->SetEventItem(0, "a", &error);
  EXPECT_EQ(error, kInvalidHandleException);
  EXPECT_EQ(LastError(), "Invalid event handle");

  auto* final_message = Create<GameFinalMessage>(kGameFinalMessageId);
  // This test writes no configuration file, so the flag comes from the defaults, which include
  // GAMEFINAL but not GAMEUPDATE.
  EXPECT_TRUE(final_message->IsHighPriority());
  EXPECT_EQ(final_message->GetXml(), Wrap(header, "<GAMEFINAL><EVENTLIST></EVENTLIST></GAMEFINAL>"));
  final_message->Clear();
  // Clear turns the priority off and does not bring the configured value back, while the type
  // stays.
  EXPECT_FALSE(final_message->IsHighPriority());
  EXPECT_EQ(final_message->MessageType(), "GAMEFINAL");
}

// The XML is kept while a message stays unchanged; every kind of edit shows
// in the next text, and setting a field to the value it has changes nothing.
TEST_F(MessageTest, KeptXmlFollowsEveryEdit) {
  auto* update = Create<GameUpdateMessage>(kGameUpdateMessageId);
  int32_t error = 0;
  const int32_t tree = update->CreateTree("wind");
  const int32_t event = update->CreateEvent("shot");
  // The lambdas work on the same message and build on each other. Each must add something the text
  // lacks, because an edit that repeats a present value would leave the text as it was and fail
  // the loop.
  const std::function<void()> edits[] = {
      [&] { update->SetEventItem(event, "club", "7i", &error); },
      [&] { update->SetPlayerItem("ann", "strokes", int32_t{4}); },
      [&] { update->SetHeaderInfo("weather", "rain"); },
      [&] { update->AddEventTree(event, tree, &error); },
      [&] { update->SetTreeItem(tree, "speed", 3.5, &error); },  // a tree already linked
      [&] { update->SetLudarcProductID("golf"); },
      [&] { update->SetGameSessionID("s-1"); },
      [&] { update->SetItem("round", int32_t{2}); },
      [&] { update->CreateEvent("putt"); },
  };
  // Held as a separate string, so later edits cannot alter what is compared.
  std::string before = update->GetXml();
  for (size_t i = 0; i < std::size(edits); ++i) {
    edits[i]();
    const std::string after = update->GetXml();
    EXPECT_NE(after, before) << "edit " << i;
    EXPECT_EQ(update->GetXml(), after);
    before = after;
  }
  update->SetLudarcProductID("golf");
  EXPECT_EQ(update->GetXml(), before);
  update->Clear();
  EXPECT_EQ(update->GetXml(), Wrap(GameHeader("", ""), "<GAMEUPDATE><EVENTLIST></EVENTLIST></GAMEUPDATE>"));
}

TEST_F(MessageTest, PriorityFollowsTheConfiguredSetAtConstruction) {
  // Replaces the set for messages made from here on, so GAMEFINAL loses the priority it has by
  // default.
  Config().Set("HighPriorityMessages", "GAMEUPDATE,GAMEJOIN");
  EXPECT_TRUE(Create<GameUpdateMessage>(kGameUpdateMessageId)->IsHighPriority());
  EXPECT_TRUE(Create<GameJoinMessage>(kGameJoinMessageId)->IsHighPriority());
  auto* final_message = Create<GameFinalMessage>(kGameFinalMessageId);
  EXPECT_FALSE(final_message->IsHighPriority());
  // The message took its priority when it was made, so putting its type back in the set does not
  // reach it.
  Config().Set("HighPriorityMessages", "GAMEFINAL");
  EXPECT_FALSE(final_message->IsHighPriority());
}

}  // namespace
}  // namespace telvane
