#include "TempHome.h"

#include <fstream>
#include <iterator>
#include <random>

namespace {

using testsupport::getEnv;
using testsupport::setEnv;

}  // namespace

TempHome::TempHome()
    : home_(getEnv("HOME")), config_(getEnv("XDG_CONFIG_HOME")), documents_(getEnv("XDG_DOCUMENTS_DIR")) {
  std::random_device rd;
  root_ = std::filesystem::temp_directory_path() / ("chipreg-home-" + std::to_string(rd()));
  std::filesystem::create_directories(root_);
  setEnv("HOME", root_.string());
  setEnv("XDG_CONFIG_HOME", (root_ / ".config").string());
  setEnv("XDG_DOCUMENTS_DIR", std::nullopt);
  if (testsupport::onWindows()) {
    std::filesystem::create_directories(root_ / "Documents");
    shellDocuments_ = std::make_unique<testsupport::DocumentsFolderOverride>(root_ / "Documents");
  }
}

TempHome::~TempHome() {
  shellDocuments_.reset();
  std::error_code ec;
  // Make everything removable again (tests make files read-only).
  for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(root_, ec);
  setEnv("HOME", home_);
  setEnv("XDG_CONFIG_HOME", config_);
  setEnv("XDG_DOCUMENTS_DIR", documents_);
}

std::filesystem::path TempHome::settingsFolder(const std::string& exeBaseName) const {
  return root_ / "Documents" / exeBaseName;
}

std::string newFileLines(const std::string& lf) {
  if (!testsupport::onWindows()) return lf;
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

std::string folderText(const std::filesystem::path& folder) {
  return folder.string() + (testsupport::onWindows() ? "\\" : "/");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
