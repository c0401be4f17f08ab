// Starting programs: an argument vector, never a shell, and a wait for the end.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProcessOptions {
  // Folder the program starts in; the caller's own when empty.
  std::filesystem::path working_directory;
  // Variables set for the program on top of the caller's environment
  // (a name given here replaces the inherited value).
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ProcessResult {
  bool started = false;   // false: the program could not be started
  int start_error = 0;    // errno of the failed start
  bool signaled = false;  // the program was ended by a signal
  int signal = 0;         // that signal
  int exit_code = 0;      // exit status, 0..255 (exit(-1) gives 255)

  // Started and ended normally with status 0.
  bool Succeeded() const { return started && !signaled && exit_code == 0; }
};

// Starts argv[0] with the arguments argv (argv[0] is looked up in PATH when it
// holds no '/') and waits for it to end, without a time limit. Its standard
// streams are the caller's.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A short description of a result for logs ("exit status 3", "could not
// start: No such file or directory", "ended by signal 9").
std::string DescribeProcessResult(const ProcessResult& result);

}  // namespace platform
