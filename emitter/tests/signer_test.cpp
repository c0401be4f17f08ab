/*
 * Checks the digest and the signer against known values. Sign puts a base64 MD5 digest of the
 * root's inner text and the key into a SIGNATURE element just before the root's end tag, and
 * Verify takes that element out again when text and key match. Both work on the caller's string,
 * so tests copy what they need later. A result of 0 means success, 1 that no usable root or
 * signature was found, and 2 that the digest differs.
 */
#include <gtest/gtest.h>

#include "emitter/signer.h"

namespace telvane {
namespace {

// Base64 of the MD5 test vectors of RFC 1321.
TEST(SignerTest, DigestMatchesTheStandardVectors) {
  // Hex digests as the standard lists them, and their base64 form.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "1B2M2Y8AsgTpgAmY7PhCfg=="},                  // d41d8cd98f00b204e9800998ecf8427e
      {"a", "DMF1ucDxtqgxw5niaXcmYQ=="},                 // 0cc175b9c0f1b6a831c399e269772661
      {"abc", "kAFQmDzST7DWlj99KOF/cg=="},               // 900150983cd24fb0d6963f7d28e17f72
      {"message digest", "+WtpfXy3k41SWi8xqvFh0A=="},    // f96b697d7cb7938d525a2f31aaf161d0
      {"abcdefghijklmnopqrstuvwxyz", "w/zT12GS5AB9+0lsymfhOw=="},  // c3fcd3d76192e4007dfb496cca67e13b
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "0XSrmNJ32fWlYRwsn0Gdnw=="},  // d174ab98d277d9f5a5611c2c9f419d9f
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "V+30oivjyVWsSdouIQe2eg=="},  // 57edf4a22be3c955ac49da2e2107b67a
  };
  for (const auto& [input, expected] : vectors) EXPECT_EQ(DigestBase64(input), expected) << input;
}

TEST(SignerTest, SignInsertsTheDigestOfInnerTextAndKey) {
  MessageSigner signer;
  std::string xml = "<ZELLMESSAGE>abc</ZELLMESSAGE>";
  EXPECT_EQ(signer.Sign(xml, ""), 0);
  EXPECT_EQ(xml, "<ZELLMESSAGE>abc<SIGNATURE>kAFQmDzST7DWlj99KOF/cg==</SIGNATURE></ZELLMESSAGE>");

  std::string keyed = "<ZELLMESSAGE>ab</ZELLMESSAGE>";
  signer.Sign(keyed, "c");  // the key follows the inner text
  // The inner text ab followed by the key c hashes as abc, so both texts carry the same digest.
  // The root's start tag is 13 characters long, so position 13 with length 3 covers exactly abc.
  EXPECT_EQ(keyed, xml.replace(13, 3, "ab"));
}

TEST(SignerTest, TheEndTagIsTheFirstWithTheRootsWholeName) {
  // The root's name also stands inside longer names, in the text and in an
  // empty element; only "</AB>" ends it.
  MessageSigner signer;
  std::string xml = "<AB>A</ABC>AB<AB/></AB>tail";
  EXPECT_EQ(signer.Sign(xml, "k"), 0);
  EXPECT_EQ(xml, "<AB>A</ABC>AB<AB/><SIGNATURE>soXoWtbtQJCtPCH/6D+xww==</SIGNATURE></AB>tail");
  // The last tag lacks its closing bracket, so it does not end the root.
  std::string unended = "<AB>A</ABC></AB";
  EXPECT_EQ(signer.Sign(unended, "k"), 1);
}

TEST(SignerTest, TextsWithoutRootAreLeftAlone) {
  MessageSigner signer;
  // Each text is a copy, because Sign needs a string it can change.
  for (std::string text : {"", "no tags", "</A></B>", "<a>b", "<1>x</1>", "<>>"}) {
    const std::string before = text;
    EXPECT_EQ(signer.Sign(text, "k"), 1) << before;
    EXPECT_EQ(text, before);
  }
}

TEST(SignerTest, VerifyRoundTripAndTampering) {
  MessageSigner signer;
  const std::string original =
      "<ZELLMESSAGE><HEADER><GAMEHEADER><GAMEID><LUDARCPRODUCTID>p</LUDARCPRODUCTID></GAMEID>"
      "</GAMEHEADER></HEADER><GAMEFINAL/></ZELLMESSAGE>";
  std::string signed_text = original;
  ASSERT_EQ(signer.Sign(signed_text, "KEY123"), 0);
  // Signing twice gives the same text, so nothing random or time-based enters the signature.
  std::string again = original;
  signer.Sign(again, "KEY123");
  EXPECT_EQ(again, signed_text);

  std::string checked = signed_text;
  EXPECT_EQ(signer.Verify(checked, "KEY123"), 0);
  EXPECT_EQ(checked, original);

  // The successful check removed the signature, so a signed text is needed again for the other
  // key.
  checked = signed_text;
  EXPECT_EQ(signer.Verify(checked, "KEY124"), 2);

  std::string tampered = signed_text;
  // Changes only the single letter of the product id; length and tags stay the same.
  tampered[tampered.find(">p<") + 1] = 'q';
  EXPECT_EQ(signer.Verify(tampered, "KEY123"), 2);

  std::string unsigned_text = original;
  EXPECT_EQ(signer.Verify(unsigned_text, "KEY123"), 1);
}

}  // namespace
}  // namespace telvane
