// The COM layer: BSTR and text conversions, VARIANTs, dispatch tables,
// registration scripts in the registry store, and creation by class id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bstr.h"
#include "platform/com_create.h"
#include "platform/com_registration.h"
#include "platform/dispatch_table.h"
#include "platform/registry.h"
#include "platform/variant.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(Bstr, LengthPrefixAndTerminator) {
  // The length is passed explicitly because the text holds a NUL, at which a search for the
  // terminator would stop after two characters.
  BSTR text = SysAllocStringLen(u"ab\0cd", 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  uint32_t prefix;
  // The prefix lies in the four bytes just before the address the BSTR points to. Five UTF-16
  // units of two bytes each make 10.
  std::memcpy(&prefix, reinterpret_cast<uint8_t*>(text) - 4, 4);
  EXPECT_EQ(prefix, 10u);  // bytes, not characters
  // The terminator follows the five counted units and is not part of the length.
  EXPECT_EQ(text[5], 0);
  EXPECT_EQ(BstrView(text), std::u16string_view(u"ab\0cd", 5));
  SysFreeString(text);
  // A null BSTR counts as an empty string, so asking for its length is allowed; allocating from a
  // null text gives null back.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Bstr, TextConversions) {
  // U+00E9, U+20AC and U+1F600 (a surrogate pair) round-trip through UTF-8.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // Five UTF-16 units, since the last character takes two, against 1 + 2 + 3 + 4 = 10 bytes of
  // UTF-8.
  const std::u16string utf16 = u"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  // Bad UTF-8 (a lone continuation, a truncated sequence, an overlong form) becomes U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\x80x\xE2\x82"), u"\uFFFDx\uFFFD\uFFFD");
  // Each rejected byte gives its own U+FFFD: two for this overlong form, and likewise two for the
  // truncated sequence above.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  // Windows-1252: 0x80 is the euro sign; a character outside the code page becomes '?'.
  EXPECT_EQ(Cp1252ToUtf16("\x80\xE9"), u"\u20AC\u00E9");
  EXPECT_EQ(Utf16ToCp1252(u"\u20AC\u00E9\u4E00"), "\x80\xE9?");
}

TEST(Variant, CopyAndClearOwnTheirData) {
  Variant text = Variant::Utf8("hello");
  Variant copy = text;
  ASSERT_EQ(copy.vt, VT_BSTR);
  // Different pointers show that the copy duplicated the characters. With a shared BSTR, clearing
  // one variant would leave the other pointing at freed memory.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(VariantToText(copy), u"hello");
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(VariantToInt(Variant::Utf8("42")), 42);
  // Conversion cuts toward zero, where rounding down would give -8. The next value, 1e20, does not
  // fit in 32 bits and yields 0.
  EXPECT_EQ(VariantToInt(Variant::Double(-7.9)), -7);
  EXPECT_EQ(VariantToInt(Variant::Double(1e20)), 0);
  EXPECT_EQ(VariantToText(Variant::Int(-3)), u"-3");
}

TEST(DispatchTable, NamesMatchWithoutCaseAndArgumentsComeInDeclaredOrder) {
  static constexpr DispatchMember kTable[] = {{"Navigate", 0x60020000, DISPATCH_METHOD},
                                              {"InstallFolder", 0x60020001, DISPATCH_PROPERTYGET}};
  std::u16string name = u"installfolder";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(DispatchIdsOfNames(kTable, names, 1, &id), S_OK);
  EXPECT_EQ(id, 0x60020001);
  // One letter short of "Navigate": a member name has to match over its whole length, not just at
  // its start.
  std::u16string other = u"Navigat";
  names[0] = other.data();
  EXPECT_EQ(DispatchIdsOfNames(kTable, names, 1, &id), DISP_E_UNKNOWNNAME);
  // The failed lookup overwrites the id left by the successful one, so a caller cannot go on with
  // a stale member.
  EXPECT_EQ(id, DISPID_UNKNOWN);

  VARIANT stored[2];
  stored[0].vt = VT_I4;  // last argument
  stored[0].lVal = 2;
  stored[1].vt = VT_I4;  // first argument
  stored[1].lVal = 1;
  DISPPARAMS params{stored, nullptr, 2, 0};
  // Arguments are stored last to first, so position i is found at index count - 1 - i: position 0
  // at stored[1], position 1 at stored[0]. Position 2 is past both and gives null.
  EXPECT_EQ(DispatchArgument(&params, 0)->lVal, 1);
  EXPECT_EQ(DispatchArgument(&params, 1)->lVal, 2);
  EXPECT_EQ(DispatchArgument(&params, 2), nullptr);
}

// Reads a text value for comparison; a null `value` selects the key's default value. The two
// marker strings make a failed expectation show whether the key or the value was absent.
std::string ReadString(HKEY root, const char* path, const char* value = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  // Zero-filling ends the text even if the stored value came without a terminator, as long as it
  // is shorter than the buffer.
  char data[512] = {};
  uint32_t size = sizeof data;
  uint32_t type = 0;
  const long status = RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Covers the forms the test below relies on: a default value after '=', a named value after `val`,
// quoted key names, a key without a value and a %MODULE% placeholder. NoRemove keeps the shared
// CLSID key when the script is removed; ForceRemove wipes an existing key before writing it again.
constexpr const char* kScript = R"(
HKCR
{
  Test.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{00000000-1111-2222-3333-444444444444}'
  }
  NoRemove CLSID
  {
    ForceRemove {00000000-1111-2222-3333-444444444444} = s 'Thing Class'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Programmable'
      MiscStatus = s '0'
      {
        '1' = s '131473'
      }
      val Count = d '7'
    }
  }
}
)";

TEST(RegistrationScript, AppliesAndRemovesItsKeysOnly) {
  testsupport::ScopedRegistry registry;
  // A neighbour under CLSID that the script does not mention. It must still be there after
  // removal, which would fail if the whole CLSID key were deleted.
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(other);

  std::string error;
  const RegistrationSubstitutions module{{"MODULE", "/opt/game/libThing.so"}};
  ASSERT_TRUE(ApplyRegistrationScript(kScript, module, &error)) << error;
  const char* clsidKey = "CLSID\\{00000000-1111-2222-3333-444444444444}";
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Test.Thing.1"), "Thing Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "Test.Thing.1\\CLSID"), "{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, clsidKey), "Thing Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\InprocServer32").c_str()), "/opt/game/libThing.so");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\InprocServer32").c_str(), "ThreadingModel"),
            "Apartment");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\Programmable").c_str()));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\MiscStatus\\1").c_str()), "131473");
  CLSID clsid{};
  // The lookup goes from the program id through its CLSID subkey, so it works only if both were
  // written. After removal the same call reports CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID("Test.Thing.1", &clsid), S_OK);
  EXPECT_EQ(GuidToString(clsid), "{00000000-1111-2222-3333-444444444444}");

  // A second registration over the first replaces the ForceRemove key whole.
  HKEY stray = nullptr;
  // This subkey is not in the script, so merely rewriting the listed keys would leave it behind.
  // Its absence afterwards proves that the parent was cleared first.
  RegCreateKeyEx(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\Stray").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                 nullptr, &stray, nullptr);
  RegCloseKey(stray);
  ASSERT_TRUE(ApplyRegistrationScript(kScript, module, &error)) << error;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\Stray").c_str()));

  ASSERT_TRUE(RemoveRegistrationScript(kScript, module, &error)) << error;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Test.Thing.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsidKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}"));
  EXPECT_EQ(CLSIDFromProgID("Test.Thing.1", &clsid), CO_E_CLASSSTRING);
}

TEST(RegistrationScript, RejectsBadScripts) {
  testsupport::ScopedRegistry registry;
  // In order: an unknown root, a missing closing brace, an unknown value type, an unterminated
  // quote, a placeholder without a substitution, and a named value placed directly under the root.
  const char* bad[] = {"HKXX { A }", "HKCR { A = s 'x' ", "HKCR { A = q 'x' }", "HKCR { A = s 'unterminated }",
                       "HKCR { A = s '%UNKNOWN%' }", "HKCR { val X = s 'y' }"};
  for (const char* script : bad) {
    std::string error;
    EXPECT_FALSE(ApplyRegistrationScript(script, {}, &error)) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
}

TEST(CreateByClassId, UnregisteredOrMissingServersFail) {
  testsupport::ScopedRegistry registry;
  const CLSID clsid{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts out non-null so that the check below can tell that a failed creation sets the pointer
  // to null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  std::string error;
  // The key name is the clsid above in text form: 0x12345678, 1 and 2 become 12345678-0001-0002,
  // and the eight single bytes become 0102-030405060708.
  ASSERT_TRUE(ApplyRegistrationScript("HKCR { NoRemove CLSID { {12345678-0001-0002-0102-030405060708} { "
                                      "InprocServer32 = s '/nonexistent/libNothing.so' } } }",
                                      {}, &error))
      << error;
  // The class is now registered but its library cannot be loaded, so the error differs from the
  // one for an unknown class.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
}

}  // namespace
}  // namespace platform
