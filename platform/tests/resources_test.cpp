/*
 * Tests looking up strings and binary resources through a chain of modules, and the compiler that
 * checks string table sources. The strings built into the test program form the first module;
 * tests add others by loading a shared library or constructing a ResourceModule, and lookups try
 * the modules in the order they joined. A module leaves the chain when its library is unloaded or
 * its object destroyed. The chain is shared by the whole process, so tests that add a module also
 * take it away again. The compiler is run as a child process and judged by its exit code and error
 * text.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testsupport/temp_dir.h"

namespace {
namespace fs = std::filesystem;

TEST(StringTable, CompiledTextIsFoundById) {
  EXPECT_EQ(platform::FindString(100), "first module");
  EXPECT_EQ(platform::FindString(102), "DistAnce: 200\tyd\nsecond piece");
  // An empty text still counts as found, unlike the unknown id 99 below, which gives no result at
  // all.
  EXPECT_EQ(platform::FindString(104), "");
  // A zero byte inside a text is kept, so the length is 3 and not 1.
  EXPECT_EQ(platform::FindString(105), std::string("a\0b", 3));
  EXPECT_EQ(platform::FindString(0x6177), "Could not read the course. Retry?");
  // UTF-8 in the source is stored in the system code page.
  EXPECT_EQ(platform::FindString(106), "Caf\xE9 \x80");
  EXPECT_FALSE(platform::FindString(99));
}

TEST(StringTable, LoadStringTruncatesAndTerminates) {
  char buf[8];
  // Eight bytes hold seven characters and the terminator. The result is the number of characters
  // copied, not the full length of 12.
  EXPECT_EQ(platform::LoadString(100, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "first m");
  char big[64];
  EXPECT_EQ(platform::LoadString(100, big, sizeof big), 12);
  EXPECT_STREQ(big, "first module");
  // Filled with x so that the zero checked below can only come from the call.
  std::fill(std::begin(big), std::end(big), 'x');
  EXPECT_EQ(platform::LoadString(99, big, sizeof big), 0);
  EXPECT_EQ(big[0], '\0');
  // A buffer of one byte has room for the terminator alone. With size 0 or a null buffer there is
  // nowhere to write, and the result is 0 too.
  EXPECT_EQ(platform::LoadString(100, big, 1), 0);
  EXPECT_EQ(big[0], '\0');
  EXPECT_EQ(platform::LoadString(100, big, 0), 0);
  EXPECT_EQ(platform::LoadString(100, nullptr, 10), 0);
}

TEST(ResourceChain, SecondModuleJoinsInLoadOrderAndLeavesWhenUnloaded) {
  // The id must be unknown both before the load and after the unload, which ties the string to the
  // second module.
  EXPECT_FALSE(platform::FindString(200));
  {
    // The inner block sets the module's lifetime: leaving it unloads the library, and the checks
    // after it rely on that.
    platform::DynamicLibrary module("platform_test_module");
    ASSERT_TRUE(module.IsOpen()) << module.Error();
    EXPECT_EQ(platform::FindString(200), "only in the second module");
    EXPECT_EQ(platform::FindString(101), "shared id, first module wins");
    // Asking the module directly skips the chain, so id 101 gives its own text here and the first
    // module's text above. The module name is matched without regard to case.
    const platform::ResourceModule* second = platform::FindResourceModule("SECOND");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FindString(101), "shared id, second module");

    // The second module finds the first module's strings through the chain.
    auto load = module.Function<int (*)(unsigned, char*, int)>("TestModuleLoadString");
    ASSERT_NE(load, nullptr);
    char buf[32];
    EXPECT_EQ(load(100, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "first module");

    // A binary resource, found by type and a name compared case-insensitively.
    auto blob = platform::FindResource(platform::RT_RCDATA, "shader");
    ASSERT_TRUE(blob);
    ASSERT_EQ(blob->size, 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(blob->data)[3], 4);
    // The library registers two modules, one for its strings and one for this blob, and the result
    // names the one that holds it.
    EXPECT_EQ(blob->module->name(), "second blobs");
    // The type is part of the lookup, so the same name under another type isn't found.
    EXPECT_FALSE(platform::FindResource(platform::RT_DIALOG, "shader"));

    auto names = platform::ResourceModuleNames();
    auto first = std::find(names.begin(), names.end(), "first");
    auto later = std::find(names.begin(), names.end(), "second");
    ASSERT_NE(first, names.end());
    EXPECT_LT(first, later);
  }
  EXPECT_FALSE(platform::FindString(200));
  EXPECT_EQ(platform::FindResourceModule("second"), nullptr);
  EXPECT_FALSE(platform::FindResource(platform::RT_RCDATA, "SHADER"));
}

TEST(ResourceChain, ModulesRegisterAndUnregisterAtRunTime) {
  // Allocated on the heap so that the test can choose when the destructor runs and takes the
  // module off the chain.
  platform::ResourceModule* later = new platform::ResourceModule("later");
  EXPECT_TRUE(later->AddString(100, "shadowed"));
  EXPECT_TRUE(later->AddString(7000, "added at run time"));
  // An id can be given only once within a module. Id 100 was accepted above although the first
  // module has it too; the chain simply never gets as far as this copy.
  EXPECT_FALSE(later->AddString(7000, "again"));
  EXPECT_TRUE(later->AddResource("VERTEX_SHADER", 3, {9}));
  EXPECT_TRUE(later->AddResource(platform::RT_DIALOG, 144, {1, 2}));
  EXPECT_FALSE(later->AddResource(platform::RT_DIALOG, "#144", {3}));  // "#144" is the number 144
  EXPECT_EQ(platform::FindString(100), "first module");
  EXPECT_EQ(platform::FindString(7000), "added at run time");
  // Types and names can each be text or a number, and the text is compared without regard to case.
  EXPECT_TRUE(platform::FindResource("vertex_shader", 3));
  EXPECT_FALSE(platform::FindResource("vertex_shader", 4));
  EXPECT_FALSE(platform::FindResource("#99999999999", 3));  // too large: a name, not a number
  delete later;
  EXPECT_FALSE(platform::FindString(7000));
  EXPECT_FALSE(platform::FindResource("VERTEX_SHADER", 3));
}

// The string table compiler rejects bad sources with the file and line.
TEST(StringTableCompiler, RejectsBadSources) {
  // The compiler is expected in the same directory as the test binary.
  fs::path compiler = fs::read_symlink("/proc/self/exe").parent_path() / "greenhollow_string_table_compiler";
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"1 \"a\"\n1 \"b\"\n", ":2: id 1 given twice"},
      {"70000 \"a\"\n", ":1: id above 65535"},
      {"IDS_X \"a\"\n", ":1: expected a numeric id"},
      {"5\n", ":1: expected a quoted text"},
      {"5 \"open\n", ":1: missing closing quote"},
      {"5 \"\\q\"\n", ":1: unknown escape"},
      {"5 \"a\" trailing\n", ":1: unexpected text"},
      {"5 \"\xE2\x98\x83\"\n", ":1: text is not UTF-8 or holds a character outside Windows-1252"},
      {"5 \"\xC3\"\n", ":1: text is not UTF-8"},
  };
  testsupport::TempDir tmp;
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(tmp / "in.strings", std::ios::binary) << c.source;
    fs::path err = tmp / "err.txt";
    // stderr of the child goes to a file through a tiny redirect program.
    auto r = platform::RunProcess({"sh", "-c", "exec \"$0\" \"$1\" \"$2\" mod 2>\"$3\"", compiler.string(),
                                   (tmp / "in.strings").string(), (tmp / "out.cpp").string(), err.string()});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << c.source;
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each message begins with the line number, so a right complaint about the wrong line fails as
    // well.
    EXPECT_NE(text.find(c.message), std::string::npos) << c.source << " -> " << text;
  }
  // A byte order mark followed by nothing but a comment is a valid source: an empty table is no
  // error.
  std::ofstream(tmp / "in.strings", std::ios::binary) << "\xEF\xBB\xBF# only a comment\n\n";
  auto ok = platform::RunProcess({compiler.string(), (tmp / "in.strings").string(), (tmp / "out.cpp").string(), "m"});
  EXPECT_TRUE(ok.Succeeded());
}

}  // namespace
