/*
 * Writes tagged debug lines to a log file or to stderr. Both the category log and the named
 * loggers end in one function, which picks the destination anew for each line. One mutex covers
 * the path setting and the writing, so lines from different threads do not mix.
 */
#include "outside/utils/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

// Indexed by category number, so the order must match the enumeration.
const char* const kCategoryNames[TypedDebugStrings::CategoryCount] = {
    "Unspecified", "Asserts",       "Scripting", "Audio",    "Timing",    "Animator",
    "Camera",      "BallFlight",    "Swing",     "Jov",      "Game",      "Network",
    "Render",      "Scorecard",     "GUI",       "Profiler", "IdealPosition", "AI",
    "AIGolfer",    "AIAbility",     "SpeedTest", "Always",   "All",       "File"};

std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}

// The file set through SetLogFile; unset means "use the environment".
std::optional<std::string>& Override() {
  static std::optional<std::string> path;
  return path;
}

void WriteLine(const char* tag, const char* text) {
  std::lock_guard<std::mutex> guard(StoreMutex());
  std::string path;
  if (Override()) {
    // An override set to an empty path still hides the environment variable and sends lines to
    // stderr.
    path = *Override();
  } else if (const char* env = std::getenv("GREENHOLLOW_DEBUG_LOG")) {
    path = env;
  }
  std::string line = std::string("[") + tag + "] " + (text ? text : "");
  // Adds a newline only if the text lacks one.
  if (line.empty() || line.back() != '\n') line += '\n';
  FILE* out = stderr;
  if (!path.empty()) {
    // Opened in append mode and closed again per line, so earlier lines survive.
    out = std::fopen(path.c_str(), "a");
    if (!out) out = stderr;  // an unwritable log file must not lose the line
  }
  std::fwrite(line.data(), 1, line.size(), out);
  if (out != stderr) std::fclose(out);
}

}  // namespace

TypedDebugStrings& TypedDebugStrings::GetInstance() {
  static TypedDebugStrings instance;
  return instance;
}

const char* TypedDebugStrings::CategoryName(int category) {
  // Out-of-range numbers are logged as "Unspecified".
  if (category < 0 || category >= CategoryCount) return kCategoryNames[0];
  return kCategoryNames[category];
}

void TypedDebugStrings::Log(int category, const char* text) {
  WriteLine(CategoryName(category), text);
}

void TypedDebugStrings::SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(StoreMutex());
  Override() = path;
}

Logger::Logger(const char* name) : m_name(name ? name : "") {}

void Logger::Log(const char* text) { WriteLine(m_name.c_str(), text); }
