#include "tests/cfb/Independent.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cfbtest {

std::string fixture(const std::string& name) { return std::string(CHIPREG_XLS_DATA) + "/" + name; }

std::string scratchFolder(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(CHIPREG_TEST_WORK) / name;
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

CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

static std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

std::map<std::string, std::string> oleStreams(const std::string& path) {
  CommandResult r = run(std::string(CHIPREG_PYTHON) + " " + CHIPREG_CFB_SCRIPTS + "/ole_streams.py " + shellQuoted(path));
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
  return run(std::string(CHIPREG_PYTHON) + " " + CHIPREG_FIXTURE_SCRIPTS + "/xls_dump.py " + shellQuoted(path));
}

std::string largeWorkbook() {
  std::filesystem::path path = std::filesystem::path(CHIPREG_TEST_WORK) / "large_difat.xls";
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(path.parent_path());
    // Tests run in parallel processes: each writes its own copy, the rename publishes one.
    std::string tmp = path.string() + "." + std::to_string(::getpid()) + ".part";
    CommandResult r = run(std::string(CHIPREG_PYTHON) + " " + CHIPREG_FIXTURE_SCRIPTS + "/make_xlwt.py large " + shellQuoted(tmp) + " 8");
    if (r.status != 0) throw std::runtime_error("make_xlwt.py large failed (python3-xlwt installed?)");
    std::filesystem::rename(tmp, path);
  }
  return path.string();
}

}  // namespace cfbtest
