#pragma once
// A temporary folder that stands in for the user's home for one test: HOME and XDG_CONFIG_HOME
// point into it and XDG_DOCUMENTS_DIR is unset, so nothing touches the real home. The previous
// values come back afterwards.
#include <filesystem>
#include <optional>
#include <string>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Where the settings of an executable named `exeBaseName` live: <home>/Documents/<name>/.
  std::filesystem::path settingsFolder(const std::string& exeBaseName) const;

 private:
  std::filesystem::path root_;
  std::optional<std::string> home_, config_, documents_;
};

// Reads a whole file as bytes.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
