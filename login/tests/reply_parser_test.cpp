/*
 * Checks how a reply text becomes key and value pairs, and how a result object picks its fields
 * from them. The parser tests compare whole maps, so an extra or missing pair fails as well as a
 * wrong one. The result tests go through ParseReply and the getters.
 */
#include "login/reply_parser.h"

#include <gtest/gtest.h>

#include "login/oskel.h"

namespace oskel {
namespace {

using Pairs = std::map<std::string, std::string>;

TEST(ReplyParser, SplitsTrimsAndSkips) {
  // Besides "=", a blank, a tab or a comma can separate. Only the first "=" splits, so "k=v=w"
  // gives "v=w"; a line without a separator is dropped, and the first of two equal keys stays.
  struct Case {
    const char* reply;
    Pairs expected;
  } cases[] = {
      {"Valid=TRUE\nTicket=abc", {{"Valid", "TRUE"}, {"Ticket", "abc"}}},
      {"  Valid = TRUE  \r\n\r\n", {{"Valid", "TRUE"}}},
      {"# comment=1\n\n   \nkey=value", {{"key", "value"}}},
      // "=" is tried before the blank: the key keeps the text before "=".
      {"my key=some value", {{"my key", "some value"}}},
      {"Valid TRUE", {{"Valid", "TRUE"}}},
      {"Valid\tTRUE", {{"Valid", "TRUE"}}},
      {"a,b", {{"a", "b"}}},
      {"noseparator\nx=1", {{"x", "1"}}},
      {"Ticket=first\nTicket=second", {{"Ticket", "first"}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"k=", {{"k", ""}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AuthorizeReplyParser::Parse(c.reply), c.expected) << c.reply;
}

TEST(ReplyParser, KeysAreCaseSensitive) {
  auto pairs = AuthorizeReplyParser::Parse("ticket=lower\nTicket=upper");
  EXPECT_EQ(pairs.at("ticket"), "lower");
  EXPECT_EQ(pairs.at("Ticket"), "upper");
}

// Anything but the exact text TRUE, including a missing Valid line, leaves the result invalid, so
// a garbled reply cannot log a user in.
TEST(AuthorizeResultParse, ValidOnlyForExactTrue) {
  struct Case {
    const char* reply;
    bool valid;
  } cases[] = {{"Valid=TRUE", true}, {"Valid=true", false}, {"Valid=TRUE1", false}, {"Ticket=x", false}};
  for (const Case& c : cases) {
    AuthorizeResult* result = new AuthorizeResult();
    result->ParseReply(c.reply);
    EXPECT_EQ(result->IsValid(), c.valid) << c.reply;
    EXPECT_EQ(result->Release(), 0);
  }
}

TEST(AuthorizeResultParse, TakesTheFiveKeys) {
  AuthorizeResult* result = new AuthorizeResult();
  // The unknown key Other must not disturb the five known ones.
  result->ParseReply("Valid=FALSE\nreasoncode=E-7\nreasontext=Locked out\nreasonurl=https://x/y\nTicket=T1\nOther=1");
  EXPECT_FALSE(result->IsValid());
  EXPECT_STREQ(result->GetReasonCode(), "E-7");
  EXPECT_STREQ(result->GetReasonText(), "Locked out");
  EXPECT_STREQ(result->GetReasonUrl(), "https://x/y");
  EXPECT_STREQ(result->GetTicket(), "T1");
  result->Release();
}

}  // namespace
}  // namespace oskel
