/*
 * Keeps one process-wide exit handler behind a mutex and calls it before ending the process.
 */
#include "platform/process_exit.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
ExitProcessHandler g_handler;

}  // namespace

ExitProcessHandler SetExitProcessHandler(ExitProcessHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_handler, handler);
  return handler;
}

void ExitProcess(int code) {
  ExitProcessHandler handler;
  {
    // Copied out so that the handler runs unlocked and may itself call SetExitProcessHandler.
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler) handler(code);
  std::exit(code);
}

}  // namespace platform
