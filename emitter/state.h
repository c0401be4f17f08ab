// Process-wide state of the library: start-up, the per-user folder and the
// authorization-optional flag.
#pragma once

#include <string>

namespace telvane {

// The library's folder for its configuration and log: $GREENHOLLOW_TELVANE_DIR
// when set, else "Telvane" under the user's data folder.
std::string TelvaneHome();
std::string ConfigFilePath();

// Sets the log and configuration defaults and reads the configuration file.
void StartUp();
// Passed to every game message's validation; false after start-up.
bool AuthorizationOptional();

// Built-in default signature key (a build setting).
const char* DefaultSignatureKey();

}  // namespace telvane
