#pragma once
// A temporary folder that stands in for the user's home for one test: HOME and XDG_CONFIG_HOME
// point into it and XDG_DOCUMENTS_DIR is unset, so nothing touches the real home; on Windows the
// shell's Documents folder is <home>/Documents. The previous values come back afterwards.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/TestPlatform.h"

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
  std::unique_ptr<testsupport::DocumentsFolderOverride> shellDocuments_;
};

// `lf` with the line ends a newly written settings file has: CRLF on Windows, LF elsewhere.
std::string newFileLines(const std::string& lf);
// A folder as the window names it: the path and the platform's separator after it.
std::string folderText(const std::filesystem::path& folder);

// Reads a whole file as bytes.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
