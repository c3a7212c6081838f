// The parts of the test platform that are the same everywhere.
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/TestPlatform.h"

namespace testsupport {

std::filesystem::path freshTempFolder(const std::string& prefix) {
  std::random_device random;
  const auto folder = std::filesystem::temp_directory_path() /
                      (prefix + std::to_string(processId()) + "-" + std::to_string(random()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace testsupport
