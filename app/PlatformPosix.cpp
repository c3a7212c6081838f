// Linux (and other POSIX systems): XDG documents folder, "/" paths, LF line ends, no version
// resource.
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "app/Platform.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a shell assignment whose value is "$HOME/..."
// or an absolute path, in double quotes (xdg-user-dirs' documented format).
std::string fromUserDirs(const std::string& home) {
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    if (l.size() < 2 || l.front() != '"') continue;
    l = l.substr(1, l.find('"', 1) == std::string_view::npos ? l.size() - 1 : l.find('"', 1) - 1);
    std::string value;
    if (l.starts_with("$HOME")) {
      if (home.empty()) continue;
      value = home + std::string(l.substr(5));
    } else if (l.starts_with("/")) {
      value = std::string(l);
    } else {
      continue;
    }
    return value;
  }
  return {};
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string DocumentsFolder() {
  const std::string home = env("HOME");
  std::string folder = env("XDG_DOCUMENTS_DIR");
  if (folder.empty()) folder = fromUserDirs(home);
  if (folder.empty() && !home.empty()) folder = home + "/Documents";
  // The root as documents folder would make the settings folder "//name/"; keep it plain.
  folder = withoutTrailingSlash(folder);
  return folder == "/" ? std::string() : folder;
}

char PathSeparator() { return '/'; }

const char* IniLineEnd() { return "\n"; }

std::optional<std::array<std::uint16_t, 4>> ExecutableFileVersion(const std::filesystem::path&) {
  return std::nullopt;  // executables here carry no version resource
}

const char* PlatformVersionSuffix() { return " - Linux 64Bit"; }
