// The debug log with its fixed table of categories, and named logs.
#pragma once
#include <string>

#include "outside/utils/utils_api.h"

// Debug output by category. Where it goes is one setting: the environment
// variable GREENHOLLOW_DEBUG_LOG names a file that every line is appended to;
// when it is unset or empty the lines go to standard error. SetLogFile
// changes the setting for the running process ("" = standard error).
// Each line is "[<category name>] <text>", ended by one newline.
class UTILS_API TypedDebugStrings {
 public:
  enum Category {
    Unspecified, Asserts, Scripting, Audio, Timing, Animator, Camera, BallFlight,
    Swing, Jov, Game, Network, Render, Scorecard, GUI, Profiler, IdealPosition,
    AI, AIGolfer, AIAbility, SpeedTest, Always, All, File,
    CategoryCount
  };

  TypedDebugStrings() = default;
  TypedDebugStrings(const TypedDebugStrings&) {}
  TypedDebugStrings& operator=(const TypedDebugStrings&) { return *this; }

  static TypedDebugStrings& GetInstance();

  // The name of category 0 to 23; "Unspecified" for any other number.
  static const char* CategoryName(int category);

  // Writes one line; a category outside 0 to 23 is logged as Unspecified.
  void Log(int category, const char* text);

  static void SetLogFile(const std::string& path);
};

// A named log: each line goes to the debug log's store as
// "[<name>] <text>". Constructing one writes nothing.
class UTILS_API Logger {
 public:
  explicit Logger(const char* name);
  const std::string& GetName() const { return m_name; }
  void Log(const char* text);

 private:
  std::string m_name;
};
