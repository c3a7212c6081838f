#include "tests/cfb/Independent.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestPlatform.h"

namespace cfbtest {

std::string fixture(const std::string& name) { return std::string(CHIPREG_XLS_DATA) + "/" + name; }

std::string scratchFolder(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(CHIPREG_TEST_WORK) / name;
  // A file an earlier run left read-only cannot be deleted on Windows.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void writeFile(const std::string& path, workbook::ByteView data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::uint64_t digest(workbook::ByteView data) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

bool independentReaders() { return testsupport::linuxToolsAvailable(); }

namespace {

CommandResult run(const std::vector<std::string>& argv) {
  const testsupport::ProgramResult r = testsupport::runProgram(argv, false);
  return {r.status, r.output};
}

}  // namespace

std::map<std::string, std::string> oleStreams(const std::string& path) {
  CommandResult r = run({CHIPREG_PYTHON, CHIPREG_CFB_SCRIPTS "/ole_streams.py", path});
  std::map<std::string, std::string> streams;
  if (r.status != 0) return streams;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "<name> <a> <b>": the name may hold any character but the last two blanks separate fields.
    auto second = line.rfind(' ');
    auto first = line.rfind(' ', second - 1);
    streams[line.substr(0, first)] = line.substr(first + 1);
  }
  return streams;
}

std::string oleLine(workbook::ByteView data) {
  char text[64];
  std::snprintf(text, sizeof text, "%zu %016llx", data.size(), static_cast<unsigned long long>(digest(data)));
  return text;
}

CommandResult xlsDump(const std::string& path) {
  return run({CHIPREG_PYTHON, CHIPREG_FIXTURE_SCRIPTS "/xls_dump.py", path});
}

std::string largeWorkbook() {
  std::filesystem::path path = std::filesystem::path(CHIPREG_TEST_WORK) / "large_difat.xls";
  if (!std::filesystem::exists(path)) {
    if (!independentReaders()) return {};  // made beforehand by the script that runs the tests
    std::filesystem::create_directories(path.parent_path());
    // Tests run in parallel processes: each writes its own copy, the rename publishes one.
    std::string tmp = path.string() + "." + std::to_string(testsupport::processId()) + ".part";
    CommandResult r = run({CHIPREG_PYTHON, CHIPREG_FIXTURE_SCRIPTS "/make_xlwt.py", "large", tmp, "8"});
    if (r.status != 0) throw std::runtime_error("make_xlwt.py large failed (python3-xlwt installed?)");
    std::filesystem::rename(tmp, path);
  }
  return path.string();
}

}  // namespace cfbtest
