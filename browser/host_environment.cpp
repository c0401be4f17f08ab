/*
 * Turns the process's /proc entries into a command line and an install folder, and tests URLs
 * against that folder. The text from ProcessCommandLine is the input that the argument and folder
 * functions search, so its quoting matters to both sides. IsFrontEndUrl builds on FileUrlPath and
 * reads the file system to resolve links.
 */
#include "browser/host_environment.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace lumora {

std::string ProcessCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    // Arguments end in a NUL: "g\0-a\0" gives "g" and "-a", then start reaches the size and no
    // empty extra is added.
    const size_t end = raw.find('\0', start);
    arguments.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The quotes are added even around an empty path, so CommandLineArgsOf finds its second quote.
  // Arguments are joined unquoted, so blanks inside them cannot be told from separators.
  std::string line = "\"" + (ec ? (arguments.empty() ? std::string() : arguments[0]) : program.string()) + "\"";
  for (size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
  return line;
}

std::string CommandLineArgsOf(std::string_view commandLine) {
  const size_t first = commandLine.find('"');
  const size_t second = first == std::string_view::npos ? first : commandLine.find('"', first + 1);
  // The blank after the quote is kept: "/opt/g" -a yields a text starting with a blank.
  return second == std::string_view::npos ? std::string() : std::string(commandLine.substr(second + 1));
}

std::string InstallFolderOf(std::string_view commandLine, const std::filesystem::path& programFolder) {
  constexpr std::string_view kDataPath = "-datapath=";
  std::string folder;
  const size_t at = commandLine.find(kDataPath);
  if (at != std::string_view::npos) {
    std::string_view value = commandLine.substr(at + kDataPath.size());
    // Blanks may occur in the path: "-datapath=/a b -x" gives "/a b".
    value = value.substr(0, value.find(" -"));
    std::string text(value);
    // Done before resolving, because Linux treats '\' as an ordinary character.
    std::replace(text.begin(), text.end(), '\\', '/');
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(text, ec), ec);
    folder = ec || text.empty() ? text : canonical.string();
  } else {
    folder = programFolder.string();
    if (folder.empty() || folder.back() != '/') folder += '/';
  }
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.size() > 259) folder.resize(259);
  return folder;
}

std::filesystem::path FileUrlPath(std::string_view url) {
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(std::string(url).c_str(), &host, nullptr);
  std::filesystem::path result;
  // GLib returns no path for anything but a valid file URL.
  if (path && (!host || !*host || g_ascii_strcasecmp(host, "localhost") == 0)) result = path;
  g_free(path);
  g_free(host);
  return result;
}

bool IsFrontEndUrl(std::string_view url, const std::string& installFolder) {
  const std::filesystem::path file = FileUrlPath(url);
  // An empty folder has no components, so the loop below would otherwise accept every file.
  if (file.empty() || installFolder.empty()) return false;
  std::error_code ec;
  const auto page = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  const auto folder = std::filesystem::weakly_canonical(installFolder, ec);
  if (ec) return false;
  auto pageIt = page.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it) {
    if (it->empty()) continue;  // the empty last component of a trailing '/'
    // Whole components are compared, so /game/ui2/a is outside /game/ui although the text begins
    // alike.
    if (pageIt == page.end() || *pageIt != *it) return false;
    ++pageIt;
  }
  // Something must remain after the folder's components; the folder itself does not count.
  return pageIt != page.end();
}

}  // namespace lumora
