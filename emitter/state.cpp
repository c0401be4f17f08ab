/*
 * Builds the per-user folder path from the environment and gives the log and the configuration
 * store their starting values. Start-up works in two passes: fixed defaults first, then the
 * settings file found in that folder, after which the log is set again from the merged result. The
 * authorization flag is the one variable held here; the log and the configuration are shared
 * objects reached through TheLog and Config.
 */
#include "emitter/state.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "emitter/config.h"
#include "emitter/log.h"

#ifndef TELVANE_DEFAULT_SIGNATURE_KEY
#error "TELVANE_DEFAULT_SIGNATURE_KEY must be set by the build"
#endif

namespace telvane {
namespace {

bool g_authorization_optional = false;

}  // namespace

std::string TelvaneHome() {
  if (const char* dir = std::getenv("GREENHOLLOW_TELVANE_DIR"); dir && *dir) return dir;
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      // No HOME: the password database names the user's own folder, so the
      // settings never come from a folder that other users can write to.
      const passwd* entry = getpwuid(geteuid());
      home = entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : "/";
    }
    base = home;
    // A home of "/" becomes empty here, which gives "/.local/share" and not "//.local/share";
    // back() is valid because home has at least one character by now.
    if (base.back() == '/') base.pop_back();
    base += "/.local/share";
  }
  return base + "/greenhollow/Telvane";
}

std::string ConfigFilePath() { return JoinLogPath(TelvaneHome(), "Telvane.cfg"); }

const char* DefaultSignatureKey() { return TELVANE_DEFAULT_SIGNATURE_KEY; }

bool AuthorizationOptional() { return g_authorization_optional; }

void StartUp() {
  // The log gets its place and level before the file is read, so that an invalid file can be
  // logged.
  const std::string home = TelvaneHome();
  Log& log = TheLog();
  log.SetFilename("Telvane.log");
  log.SetDirectory(home.c_str());
  log.SetLevel(1);

  ConfigStore& config = Config();
  config.Reset();
  config.Set("ServerAddress", "");
  config.Set("ServerTarget", "");
  config.Set("SendStrategy", "STANDARD");
  config.Set("SendStrategyThreshold", "0");
  config.Set("LogDirectory", home.c_str());
  config.Set("LogFilename", "Telvane.log");
  config.Set("LogLevel", "1");
  config.Set("HighPriorityMessages", "GAMEFINAL");
  config.Set("SignatureKey", DefaultSignatureKey());
  config.Set("ServerTimeout", "10000");

  if (!config.ReadFile(ConfigFilePath(), true))
    ErrorReport(kConfigFileException, "Invalid configuration file");

  log.SetFilename(config.Get("LogFilename").value_or("").c_str());
  log.SetDirectory(config.Get("LogDirectory").value_or("").c_str());
  log.SetLevel(config.GetInt("LogLevel"));
  g_authorization_optional = false;
}

}  // namespace telvane
