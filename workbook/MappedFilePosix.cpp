// Mapping a file read-only on POSIX systems. The mapping is private and read-only: nothing is ever
// written through it. It shows the file as it is on disk, so whoever replaces the workbook must
// do it by writing a new file, or gather the bytes before writing into this one (the in-place
// save does).
//
// Another program may still shorten the file while it is mapped (a script saving over it in
// place). Touching a page past the new end raises SIGBUS, which would end the process; a handler
// answers such a fault in a mapping of ours with a page of zeros and marks the mapping cut short,
// so that the entry fails with an error instead and writes nothing from those bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "workbook/FileIo.h"
#include "workbook/FileIoText.h"
#include "workbook/MappedFile.h"

namespace workbook {

namespace {

// The mappings the handler may answer for. Slots are claimed and freed with atomics only, so the
// handler reads a consistent start and end without taking a lock.
struct Guarded {
  std::atomic<std::uintptr_t> start{0};  // 0: slot free (or being filled)
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> claimed{false};
  std::atomic<bool> cut{false};
};
constexpr int kGuardedSlots = 64;
Guarded gGuarded[kGuardedSlots];
std::uintptr_t gPageSize = 4096;
struct sigaction gPrevious {};
bool gInstalled = false;

void passOn(int signal, siginfo_t* info, void* context) {
  if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
    gPrevious.sa_sigaction(signal, info, context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    gPrevious.sa_handler(signal);
    return;
  }
  // Default action: a fault comes again with it when the handler returns to the instruction; a
  // signal sent by a program is sent again.
  ::signal(signal, SIG_DFL);
  if (info->si_code <= 0) ::raise(signal);
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Guarded& g : gGuarded) {
    const std::uintptr_t start = g.start.load(std::memory_order_acquire);
    if (start == 0 || address < start || address >= g.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(address & ~(gPageSize - 1));
    if (::mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      g.cut.store(true, std::memory_order_release);
      return;  // the faulting read runs again and finds zeros
    }
    break;
  }
  passOn(signal, info, context);
}

bool installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    gInstalled = ::sigaction(SIGBUS, &action, &gPrevious) == 0;
  });
  return gInstalled;
}

// A free slot for [start, start + size), or -1 when none is left (the file is then read instead).
int guard(const void* start, std::size_t size) {
  if (!installHandler()) return -1;
  for (int i = 0; i < kGuardedSlots; ++i) {
    bool expected = false;
    if (!gGuarded[i].claimed.compare_exchange_strong(expected, true)) continue;
    gGuarded[i].cut.store(false);
    gGuarded[i].end.store(reinterpret_cast<std::uintptr_t>(start) + size, std::memory_order_release);
    gGuarded[i].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    return i;
  }
  return -1;
}

void unguard(int slot) {
  gGuarded[slot].start.store(0, std::memory_order_release);
  gGuarded[slot].end.store(0, std::memory_order_release);
  gGuarded[slot].claimed.store(false, std::memory_order_release);
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const std::string& path) {
  std::shared_ptr<MappedFile> file(new MappedFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw openFailure(path, std::strerror(errno));
  struct stat st {};
  void* at = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const int slot = at == MAP_FAILED ? -1 : guard(at, size);
  if (slot < 0) {
    // Empty files, folders, devices, systems that map no such file, and mappings the handler
    // cannot look after: read as before, with readWholeFile's errors.
    if (at != MAP_FAILED) ::munmap(at, size);
    file->read_ = readWholeFile(path);
    file->bytes_ = file->read_;
    return file;
  }
  file->mapping_ = at;
  file->guard_ = slot;
  file->bytes_ = ByteView(static_cast<const std::uint8_t*>(at), size);
  return file;
}

MappedFile::~MappedFile() {
  if (!mapping_) return;
  // Unguarded first: once unmapped, the addresses may go to a mapping the handler must not touch.
  unguard(guard_);
  ::munmap(mapping_, bytes_.size());
}

bool MappedFile::cutShort() const {
  return guard_ >= 0 && gGuarded[guard_].cut.load(std::memory_order_acquire);
}

void MappedFile::requireWhole(const std::string& path) const {
  if (cutShort()) throw openFailure(path, "Another program shortened the file while it was read");
}

}  // namespace workbook
