// What the pages learn of the host process: its command line, its install
// folder, and whether a URL belongs to the front end.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The command line as one text, the way the game's platform hands it over:
// the program path in double quotes, then each argument after a blank.
std::string ProcessCommandLine();

// Everything after the command line's second double quote; empty when there
// is none.
std::string CommandLineArgsOf(std::string_view commandLine);

// The text after "-datapath=" up to the next " -" or the end, made absolute
// and canonical (symbolic links, "." and ".." resolved); without it, the
// program's folder with a trailing '/'. '\' becomes '/'; at most 259
// characters.
std::string InstallFolderOf(std::string_view commandLine, const std::filesystem::path& programFolder);

// Whether `url` is a file URL whose canonical path lies inside the canonical
// `installFolder`, compared component by component.
bool IsFrontEndUrl(std::string_view url, const std::string& installFolder);

// The file path of a file URL, or empty when `url` is not one (a host other
// than empty or "localhost" included).
std::filesystem::path FileUrlPath(std::string_view url);

}  // namespace lumora
