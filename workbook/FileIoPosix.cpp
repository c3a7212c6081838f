// File reading and atomic replacing on POSIX systems.
//
// The save does not write into the old file while it can help it: a failure while writing would
// destroy the user's only copy. It writes a temporary file in the same folder (rename is atomic
// only within one file system), fsyncs it, renames it over the old file and fsyncs the folder.
// Only a folder that lets no temporary file be created, or none be renamed over the old file
// (a sticky folder and another user's file), gets a file that may be written written in place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "workbook/EntryLock.h"
#include "workbook/FileIo.h"
#include "workbook/FileIoText.h"

namespace workbook {
namespace {

std::string systemText(int code) { return std::strerror(code); }

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (a failed close can mean lost data).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A save holds an exclusive lock on its temporary file from creation to rename, so a temporary
// file of this workbook ("." NAME "." digits ".tmp") that can be locked belongs to a save that
// was killed. Such leftovers are full copies of the workbook; without this they would pile up.
// Files younger than a few seconds are left alone: a live save creates its file an instant
// before it locks it.
void removeStaleTemps(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = "." + name + ".";
  const std::string suffix = ".tmp";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string middle = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (middle.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string full = joinPath(folder, file);
    const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::time(nullptr) - st.st_mtime >= 3 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(full.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Follows symbolic links to the file they finally name (which need not exist yet), so that the
// link itself stays and its target is replaced.
std::string resolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current;
    target.resize(static_cast<std::size_t>(n));
    current = (!target.empty() && target[0] == '/') ? target : joinPath(folderOf(current), target);
  }
  throw std::system_error(ELOOP, std::generic_category());
}

std::string lockBeside(const std::string& path) { return joinPath(folderOf(path), ".~lock." + nameOf(path) + "#"); }

// LibreOffice keeps ".~lock.<name>#" beside a document it has open; Linux has no mandatory
// locks, so that file is the only sign that another program holds the workbook. The entry
// running in this process keeps one there too, which does not count.
bool heldByLibreOffice(const std::string& path) {
  struct stat st {};
  const std::string lock = lockBeside(path);
  return ::lstat(lock.c_str(), &st) == 0 && !EntryLock::ownedHere(lock);
}

// Writes all pieces to the descriptor; a failure throws the creating text for `path`.
void writeAllPieces(int fd, const std::string& path, std::span<const ByteView> pieces) {
  writePieces(pieces, [&](ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw createFailure(path, systemText(errno));
      done += static_cast<std::size_t>(n);
    }
  });
}

// The plain save: the existing file is truncated and written, then flushed to disk. Mode and
// owner stay as they were.
void saveInPlace(const std::string& path, const std::string& target, std::span<const ByteView> pieces,
                 const std::function<void()>& beforeReplace) {
  // The pieces may view the old file itself (the workbook is read through a mapping of it), which
  // the truncation takes away: they are gathered in memory first.
  Bytes data;
  for (ByteView piece : pieces) data.insert(data.end(), piece.begin(), piece.end());
  if (beforeReplace) beforeReplace();
  const ByteView whole[] = {data};
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw createFailure(path, systemText(errno));
  writeAllPieces(fd.get(), path, whole);
  if (::fsync(fd.get()) != 0) throw createFailure(path, systemText(errno));
  if (fd.close() != 0) throw createFailure(path, systemText(errno));
}

// A folder refusing us a new file or a rename (as opposed to a missing folder or a full disk).
bool refusedByFolder(int code) { return code == EACCES || code == EPERM || code == EROFS; }

}  // namespace

std::string lockFileFor(const std::string& path) {
  try {
    return lockBeside(resolveLinks(path));
  } catch (const std::system_error&) {
    return lockBeside(path);  // a loop of links: the save will report it
  }
}

std::string lockedByOtherDescription() { return "The file is open in another program (LibreOffice lock file present)"; }

Bytes readWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw openFailure(path, systemText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw openFailure(path, systemText(errno));
  if (S_ISDIR(st.st_mode)) throw openFailure(path, systemText(EISDIR));
  Bytes data;
  if (S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw openFailure(path, systemText(errno));
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

void saveFileAtomically(const std::string& path, ByteView data) {
  const ByteView one[] = {data};
  saveFileAtomically(path, one);
}

void saveFileAtomically(const std::string& path, std::span<const ByteView> pieces,
                        const std::function<void()>& beforeReplace) {
  std::string target;
  try {
    target = resolveLinks(path);
  } catch (const std::system_error& e) {
    throw createFailure(path, systemText(e.code().value()));
  }
  if (heldByLibreOffice(target) || (target != path && heldByLibreOffice(path)))
    throw createFailure(path, lockedByOtherDescription());

  // The old file decides mode and owner of the new one. Without any write permission bit the
  // file counts as read-only, also for root, as a read-only file does on Windows.
  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) throw createFailure(path, systemText(errno));
  if (exists) {
    if (S_ISDIR(old.st_mode)) throw createFailure(path, systemText(EISDIR));
    if ((old.st_mode & 0222) == 0) throw createFailure(path, systemText(EACCES));
    if (::access(target.c_str(), W_OK) != 0) throw createFailure(path, systemText(errno));
  }

  const std::string folder = folderOf(target);
  removeStaleTemps(folder, nameOf(target));
  std::random_device random;
  std::string tempPath;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tempPath = joinPath(folder, "." + nameOf(target) + "." + std::to_string(random() % 1000000000u) + ".tmp");
    raw = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    const int code = errno;
    if (exists && refusedByFolder(code)) return saveInPlace(path, target, pieces, beforeReplace);
    throw createFailure(path, systemText(code));
  }
  Fd fd(raw);
  TempFile temp(tempPath);
  // Held until the file is renamed and closed: marks it as a live save's (removeStaleTemps).
  ::flock(fd.get(), LOCK_EX);

  if (exists) {
    // Owner first: chown clears set-id bits, the chmod after it restores the old mode.
    // Keeping another user's ownership needs privileges; without them the file becomes ours,
    // as any file we create would.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
      errno = 0;
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) throw createFailure(path, systemText(errno));
  }
  writeAllPieces(fd.get(), path, pieces);
  if (::fsync(fd.get()) != 0) throw createFailure(path, systemText(errno));
  if (fd.close() != 0) throw createFailure(path, systemText(errno));
  if (beforeReplace) beforeReplace();  // a throw leaves the old file; `temp` removes the new one
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    const int code = errno;
    if (!exists || !refusedByFolder(code)) throw createFailure(path, systemText(code));
    return saveInPlace(path, target, pieces, beforeReplace);  // the temporary file goes with `temp`
  }
  temp.release();

  // Make the rename itself durable; the new file is complete either way.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace workbook
