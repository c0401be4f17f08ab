/*
 * Checks that a shared library opens by bare name and by full path, that symbols are found and
 * called, that ownership moves, and that failures leave a message in Error().
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Goes up from the running program: /x/bin/test leads to /x/bin, then /x, then /x/lib.
std::filesystem::path LibFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib";
}

TEST(DynamicLibrary, OpensByNameOrPathAndFindsSymbols) {
  // A bare name without "lib" and ".so", found in the lib folder beside bin/.
  platform::DynamicLibrary by_name("platform_test_module");
  ASSERT_TRUE(by_name.IsOpen()) << by_name.Error();
  auto add = by_name.Function<int (*)(int, int)>("TestModuleAdd");
  ASSERT_NE(add, nullptr) << by_name.Error();
  EXPECT_EQ(add(2, 3), 5);

  EXPECT_EQ(by_name.Symbol("NoSuchSymbol"), nullptr);
  EXPECT_NE(by_name.Error().find("NoSuchSymbol"), std::string::npos) << by_name.Error();

  platform::DynamicLibrary by_path((LibFolder() / "libplatform_test_module.so").string());
  ASSERT_TRUE(by_path.IsOpen()) << by_path.Error();
  // Both objects refer to one loaded copy of the library, so the symbol has the same address.
  EXPECT_EQ(by_path.Symbol("TestModuleAdd"), reinterpret_cast<void*>(add));

  // Moving hands over the handle.
  platform::DynamicLibrary moved = std::move(by_path);
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(by_path.IsOpen());
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(moved.Symbol("TestModuleAdd"), nullptr);
  EXPECT_FALSE(moved.Error().empty());
}

TEST(DynamicLibrary, ReportsWhyALibraryDoesNotOpen) {
  platform::DynamicLibrary missing("gh_no_such_library");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_NE(missing.Error().find("gh_no_such_library"), std::string::npos) << missing.Error();

  // This file exists and can be read but is not a shared library, so opening fails for another
  // reason than a missing file.
  platform::DynamicLibrary not_a_library("/proc/self/status");
  EXPECT_FALSE(not_a_library.IsOpen());
  EXPECT_FALSE(not_a_library.Error().empty());

  EXPECT_FALSE(platform::DynamicLibrary("").IsOpen());
}

}  // namespace
