// Course text translation through the optional translation file.
#include <cstring>
#include <filesystem>
#include <string>

#include "language/language.h"
#include "language/language_internal.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

constexpr size_t kBufferSize = 360;

// Empty until decided; then the translation file's path, or a text starting
// with '0' when translation is off.
std::string g_path;
// The one result buffer shared by every caller.
char g_buffer[kBufferSize];

void DecidePath() {
  g_path = language::LoadText(23150);
  if (g_path[0] == '0') return;
  RegEntry product(platform::HKEY_LOCAL_MACHINE, GetProductKey());
  unsigned long n = product.GetValue("InstallDir", reinterpret_cast<unsigned char*>(g_buffer), kBufferSize);
  std::string folder = n ? std::string(g_buffer, strnlen(g_buffer, n)) : std::string();
  std::error_code error;
  auto resolved = folder.empty() ? std::nullopt : platform::ResolveCaseInsensitive(folder);
  if (!resolved || !std::filesystem::is_directory(*resolved, error)) {
    g_path.assign(1, '0');  // translation off
    return;
  }
  g_path = platform::JoinPath(resolved->string(), g_path);
}

}  // namespace

const char* TranslateCourseString(const char* text) {
  if (!text || !*text) return "";
  if (g_path.empty()) DecidePath();
  if (g_path[0] == '0') return text;
  // The file is looked for on every call, in any letter case.
  auto file = platform::ResolveCaseInsensitive(g_path);
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) return text;
  platform::GetPrivateProfileString("CourseText", text, text, g_buffer, kBufferSize, file->c_str());
  return g_buffer;
}
