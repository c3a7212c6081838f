#include "TempHome.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

std::optional<std::string> get(const char* name) {
  const char* v = getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

TempHome::TempHome()
    : home_(get("HOME")), config_(get("XDG_CONFIG_HOME")), documents_(get("XDG_DOCUMENTS_DIR")) {
  std::random_device rd;
  root_ = std::filesystem::temp_directory_path() / ("chipreg-home-" + std::to_string(rd()));
  std::filesystem::create_directories(root_);
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
}

TempHome::~TempHome() {
  std::error_code ec;
  // Make everything removable again (tests make files read-only).
  for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(root_, ec);
  restore("HOME", home_);
  restore("XDG_CONFIG_HOME", config_);
  restore("XDG_DOCUMENTS_DIR", documents_);
}

std::filesystem::path TempHome::settingsFolder(const std::string& exeBaseName) const {
  return root_ / "Documents" / exeBaseName;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
