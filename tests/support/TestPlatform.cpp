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

#ifdef _WIN32
// Windows test runs have no root to drop: the test's own user is the unprivileged one.
std::string runUnprivileged(const std::function<std::string()>& body) { return body(); }
bool unprivilegedIsAnotherUser() { return false; }
void giveToUnprivilegedUser(const std::filesystem::path&) {}
#endif

}  // namespace testsupport
