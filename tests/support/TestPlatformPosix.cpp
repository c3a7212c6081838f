// The test platform on Linux: environment variables, child programs through the shell
// with each argument quoted, a forked child as "nobody", permission bits.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/TestPlatform.h"

namespace testsupport {

bool onWindows() { return false; }

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

DocumentsFolderOverride::DocumentsFolderOverride(const std::filesystem::path& folder)
    : previous_(getEnv("XDG_DOCUMENTS_DIR")) {
  setEnv("XDG_DOCUMENTS_DIR", folder.string());
}

DocumentsFolderOverride::~DocumentsFolderOverride() { setEnv("XDG_DOCUMENTS_DIR", previous_); }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, bool withErrors) {
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + shellQuoted(arg);
  command += withErrors ? " 2>&1" : " 2>/dev/null";
  ProgramResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunningProgram::RunningProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  if (pid > 0) process_ = pid;
}

RunningProgram::~RunningProgram() {
  if (started() && !status_) kill();
}

bool RunningProgram::running() {
  if (!started() || status_) return false;
  int status = 0;
  if (::waitpid(static_cast<pid_t>(process_), &status, WNOHANG) != static_cast<pid_t>(process_)) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

bool RunningProgram::kill() {
  if (!running()) return false;
  ::kill(static_cast<pid_t>(process_), SIGKILL);
  int status = 0;
  while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int RunningProgram::wait() {
  if (!started()) return -1;
  if (!status_) {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return *status_;
}

bool linuxToolsAvailable() { return true; }

std::optional<std::string> runAsNobody(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string message;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) message = "setuid failed";
    if (message.empty()) message = body();
    if (!message.empty() && ::write(pipeFds[1], message.data(), message.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return message;
}

bool unprivilegedIsAnotherUser() { return ::geteuid() == 0; }

void giveToUnprivilegedUser(const std::filesystem::path& path) {
  if (unprivilegedIsAnotherUser() && ::chown(path.c_str(), 65534, 65534) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to uid 65534: " + std::strerror(errno));
}

std::string runUnprivileged(const std::function<std::string()>& body) {
  if (!unprivilegedIsAnotherUser()) return body();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipeFds[0]);
    const gid_t noGroups[1] = {};
    if (::setgroups(0, noGroups) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      _exit(3);
    const std::string message = body();
    std::size_t done = 0;
    while (done < message.size()) {
      const ssize_t n = ::write(pipeFds[1], message.data() + done, message.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) _exit(2);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return message + "[the unprivileged child was killed]";
  if (WEXITSTATUS(status) == 3) return "[could not drop to uid and gid 65534]";
  if (WEXITSTATUS(status) != 0) return message + "[the unprivileged child could not report]";
  return message;
}

void setReadOnly(const std::filesystem::path& path, bool readOnly) {
  namespace fs = std::filesystem;
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (readOnly) {
    fs::permissions(path, write, fs::perm_options::remove);
  } else {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
}

bool HeldOpenFile::supported() { return false; }
HeldOpenFile::HeldOpenFile(const std::filesystem::path&) {}
HeldOpenFile::~HeldOpenFile() = default;

std::string systemDescription(SystemFailure failure) {
  switch (failure) {
    case SystemFailure::NotFound: return std::strerror(ENOENT);
    case SystemFailure::AccessDenied: return std::strerror(EACCES);
    case SystemFailure::SharingViolation: break;
  }
  return std::strerror(EBUSY);
}

}  // namespace testsupport
