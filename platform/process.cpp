/*
 * Runs a program as a child process, blocks until it ends and turns the wait status into a result.
 * RunProcess prepares the argument and environment arrays before spawning, then reaps the child. A
 * failed start and a failed wait both come back with started false and an error number, which
 * DescribeProcessResult turns into text.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.start_error = ENOENT;
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Inherited environment with the requested variables replaced or added.
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // An entry without '=' counts whole as its name, since find then gives npos.
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.environment)
      if (name == key) replaced = true;
    if (!replaced) env_strings.emplace_back(entry);
  }
  for (const auto& [key, value] : options.environment) env_strings.push_back(key + "=" + value);
  std::vector<char*> env;
  // Pointers are taken only once env_strings is complete: a later push_back could move the strings
  // and leave them dangling.
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());

  pid_t pid = 0;
  bool search = argv[0].find('/') == std::string::npos;
  // The child changes folder before it starts the program: a relative path
  // must name the program from the caller's folder.
  std::string program = argv[0];
  if (!search && !options.working_directory.empty() && program.front() != '/') {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) program = absolute.string();
  }
  int rc = search ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data())
                  : posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, so the reason is in rc, not errno.
  if (rc != 0) {
    result.start_error = rc;
    return result;
  }
  result.started = true;
  int status = 0;
  // A signal handled by the caller can interrupt the wait, so EINTR means waiting again for the
  // same child.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      // The child cannot be waited for (someone else reaped it).
      result.started = false;
      result.start_error = errno;
      return result;
    }
  }
  // WEXITSTATUS has a meaning only after a normal exit. For a signal exit_code stays 0, which is
  // why Succeeded also tests signaled.
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  } else {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

std::string DescribeProcessResult(const ProcessResult& result) {
  if (!result.started) return std::string("could not start: ") + std::strerror(result.start_error);
  if (result.signaled) return "ended by signal " + std::to_string(result.signal);
  return "exit status " + std::to_string(result.exit_code);
}

}  // namespace platform
