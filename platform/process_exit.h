// Ending the process through a replaceable seam, so that tests can catch an
// "end the process with -1" instead of losing the test run.
#pragma once
#include <exception>
#include <functional>

namespace platform {

// Ends the process with `code` (the low eight bits become the exit status:
// -1 gives 255). Calls the installed handler first; if it returns, the
// process ends anyway.
[[noreturn]] void ExitProcess(int code);

using ExitProcessHandler = std::function<void(int code)>;

// Installs the handler; an empty function restores the default (std::exit).
// Returns the handler installed before.
ExitProcessHandler SetExitProcessHandler(ExitProcessHandler handler);

// What the handler of ScopedExitProcessCatcher throws.
class ProcessExitRequested : public std::exception {
 public:
  explicit ProcessExitRequested(int code) : code_(code) {}
  int code() const { return code_; }
  const char* what() const noexcept override { return "process exit requested"; }

 private:
  int code_;
};

// For tests: while the object lives, ExitProcess throws ProcessExitRequested
// with the code instead of ending the process.
class ScopedExitProcessCatcher {
 public:
  ScopedExitProcessCatcher()
      : previous_(SetExitProcessHandler([](int code) { throw ProcessExitRequested(code); })) {}
  ~ScopedExitProcessCatcher() { SetExitProcessHandler(std::move(previous_)); }
  ScopedExitProcessCatcher(const ScopedExitProcessCatcher&) = delete;
  ScopedExitProcessCatcher& operator=(const ScopedExitProcessCatcher&) = delete;

 private:
  ExitProcessHandler previous_;
};

}  // namespace platform
