// The entry lock's file on POSIX systems. The holder keeps its lock file open with a flock on it,
// so a process that finds the file and gets the flock knows that no process on this host (nor,
// where the file system passes flocks on, elsewhere) holds it any more. A lock file is removed
// only by a process holding its flock, after checking that the name still means that file, so two
// waiters cannot remove each other's fresh lock files.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "workbook/EntryLockPlatform.h"

namespace workbook::entrylock {
namespace {

bool sameFile(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

Created create(const std::string& lockPath, const std::string& content, std::intptr_t& handle) {
  // Readable by all, as LibreOffice makes its own, so that others can see who holds the workbook.
  const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Refused;
  // Locked before it is written: whoever reads our line finds the flock taken.
  ::flock(fd, LOCK_EX | LOCK_NB);
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a line cut short still keeps others out, which is what matters
    done += static_cast<std::size_t>(n);
  }
  handle = fd;
  return Created::Yes;
}

void release(const std::string& lockPath, std::intptr_t handle, const std::string&) {
  const int fd = static_cast<int>(handle);
  // Still ours under that name unless it was taken over as abandoned meanwhile.
  if (sameFile(fd, lockPath)) ::unlink(lockPath.c_str());
  ::close(fd);
}

bool removeIf(const std::string& lockPath, bool (*mayGo)(const Found&)) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  Found found;
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return false;  // a live holder
    }
    found.heldByNobody = locked == 0;
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || found.content.size() > 4096) break;
      found.content.append(buffer, static_cast<std::size_t>(n));
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long ms = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                         (now.tv_nsec - st.st_mtim.tv_nsec) / 1'000'000;
    found.age = std::chrono::milliseconds(ms > 0 ? ms : 0);
  }
  const bool removed = regular && mayGo(found) && sameFile(fd, lockPath) && ::unlink(lockPath.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::string userName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(::geteuid());
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

bool processAlive(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string editTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  if (std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local) == 0) return "01.01.1970 00:00";
  return text;
}

}  // namespace workbook::entrylock
