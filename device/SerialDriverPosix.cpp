// The driver table on the Linux kernel's serial driver: termios, poll() and ioctl() on the tty of
// an FT232 (ftdi_sio). Function by function mapping and statuses: SerialDriver.h.
//
// The table holds plain function pointers, so the per-handle state lives here, in a map keyed by
// the handle value. Handle values are counted up from 1 and never reused, so a stale handle
// cannot reach a later adapter.
//
// What the kernel does once an adapter is unplugged (drivers/tty/tty_io.c, hung-up file
// operations): read() returns 0, write() and ioctl() fail with EIO, poll() reports
// POLLHUP | POLLERR. A pty whose master side is closed behaves the same, which is what the tests
// use in place of unplugging.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "device/SerialDriver.h"
#include "device/SerialTermios.h"

namespace device::serial {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Port {
  int fd = -1;     // -1 once the adapter is gone: the tty is released as soon as that is seen
  fs::path device;  // the tty the adapter's entry resolved to; one open handle per tty
  std::uint32_t readTimeoutMs = 0;   // 0 = no limit
  std::uint32_t writeTimeoutMs = 0;  // 0 = no limit
};

std::mutex gMutex;  // guards the three below; never held while waiting for the line
std::map<std::uintptr_t, Port> gPorts;
std::uintptr_t gLastHandle = 0;
SearchPaths gPaths;

// What one call needs of its port, copied out under the lock.
struct Lookup {
  FtStatus status = kFtInvalidHandle;
  int fd = -1;
  std::uint32_t readTimeoutMs = 0;
  std::uint32_t writeTimeoutMs = 0;
};

std::uintptr_t key(FtHandle handle) { return reinterpret_cast<std::uintptr_t>(handle); }

Lookup find(FtHandle handle) {
  std::lock_guard lock(gMutex);
  const auto it = gPorts.find(key(handle));
  if (it == gPorts.end()) return {};
  if (it->second.fd < 0) return {kFtIoError};
  return {kFtOk, it->second.fd, it->second.readTimeoutMs, it->second.writeTimeoutMs};
}

// The adapter is gone. Releasing the tty at once lets the kernel hand the same name to the
// adapter when it is plugged in again; the tool reopens without closing the lost handle first.
FtStatus lose(FtHandle handle) {
  std::lock_guard lock(gMutex);
  const auto it = gPorts.find(key(handle));
  if (it != gPorts.end() && it->second.fd >= 0) {
    ::close(it->second.fd);
    it->second.fd = -1;
  }
  return kFtIoError;
}

bool hungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A system call on the handle's tty failed with `error`: I/O error, and the handle is lost when
// the failure says the tty is gone.
FtStatus failure(FtHandle handle, int fd, int error) {
  if (error == EIO || error == ENODEV || error == ENXIO || error == EBADF || hungUp(fd))
    return lose(handle);
  return kFtIoError;
}

FtStatus openFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kFtDeviceNotFound;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return kFtInsufficientResources;
    default:  // EBUSY (held exclusively elsewhere), EACCES (not in the tty's group), ...
      return kFtDeviceNotOpened;
  }
}

// The end of a transfer's time-out, measured from the start of the call.
class Deadline {
 public:
  explicit Deadline(std::uint32_t ms)
      : unlimited_(ms == 0), end_(Clock::now() + std::chrono::milliseconds(ms)) {}

  // poll()'s time-out: -1 without limit, else the milliseconds left rounded up (0 when over).
  int pollTimeout() const {
    if (unlimited_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
  }

 private:
  bool unlimited_;
  Clock::time_point end_;
};

enum class Wait { Ready, TimedOut, HungUp, Failed };

Wait waitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    const int timeout = deadline.pollTimeout();
    if (timeout == 0) return Wait::TimedOut;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready == 0) return Wait::TimedOut;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;  // ENOMEM: the call fails, the adapter is not given up
    }
    // A hung-up tty also reports itself readable and writable; the hang-up decides.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::HungUp;
    return Wait::Ready;
  }
}

// A freshly opened tty: exclusive, raw, both queues empty.
bool prepare(int fd) {
  termios t{};
  if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0) return false;
  makeRaw(t);
  return ::tcsetattr(fd, TCSANOW, &t) == 0 && ::tcflush(fd, TCIOFLUSH) == 0;
}

template <typename Edit>
FtStatus changeTermios(FtHandle handle, int fd, Edit edit) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return failure(handle, fd, errno);
  edit(t);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return failure(handle, fd, errno);
  return kFtOk;
}

FtStatus flush(FtHandle handle, int queues) {
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  if (::tcflush(port.fd, queues) != 0) return failure(handle, port.fd, errno);
  return kFtOk;
}

// --- The ten functions -------------------------------------------------------------------------

FtStatus serialOpen(int deviceNumber, FtHandle* handle) {
  if (!handle) return kFtInvalidParameter;
  // Held throughout, so that two opens of one adapter cannot both pass the in-use check.
  std::lock_guard lock(gMutex);
  const std::vector<fs::path> adapters = findAdapters(gPaths);
  if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= adapters.size())
    return kFtDeviceNotFound;
  std::error_code ec;
  const fs::path device = fs::canonical(adapters[static_cast<std::size_t>(deviceNumber)], ec);
  if (ec) return kFtDeviceNotFound;
  // TIOCEXCL keeps other processes out, but not root and not this process.
  for (const auto& [id, port] : gPorts)
    if (port.fd >= 0 && port.device == device) return kFtDeviceNotOpened;

  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openFailure(errno);
  if (!prepare(fd)) {
    ::close(fd);
    return kFtDeviceNotOpened;
  }
  const std::uintptr_t id = ++gLastHandle;
  gPorts.emplace(id, Port{fd, device});
  *handle = reinterpret_cast<FtHandle>(id);
  return kFtOk;
}

FtStatus serialClose(FtHandle handle) {
  std::lock_guard lock(gMutex);
  const auto it = gPorts.find(key(handle));
  if (it == gPorts.end()) return kFtInvalidHandle;
  if (it->second.fd >= 0) {
    // The exclusive mark stays on the tty while anyone else still holds it open.
    ::ioctl(it->second.fd, TIOCNXCL);
    ::close(it->second.fd);
  }
  gPorts.erase(it);
  return kFtOk;
}

FtStatus serialResetDevice(FtHandle handle) { return flush(handle, TCIOFLUSH); }

FtStatus serialPurge(FtHandle handle, std::uint32_t mask) {
  const bool rx = (mask & kPurgeRx) != 0;
  const bool tx = (mask & kPurgeTx) != 0;
  if (!rx && !tx) {
    const Lookup port = find(handle);
    return port.status;
  }
  return flush(handle, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
}

FtStatus serialSetBaudRate(FtHandle handle, std::uint32_t baudRate) {
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  const std::optional<speed_t> speed = termiosSpeed(baudRate);
  if (!speed) return kFtInvalidBaudRate;
  return changeTermios(handle, port.fd, [&](termios& t) {
    ::cfsetispeed(&t, *speed);
    ::cfsetospeed(&t, *speed);
  });
}

FtStatus serialSetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                 std::uint8_t stopBits, std::uint8_t parity) {
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  termios check{};
  if (!setFrame(check, wordLength, stopBits, parity)) return kFtInvalidParameter;
  return changeTermios(handle, port.fd,
                       [&](termios& t) { setFrame(t, wordLength, stopBits, parity); });
}

FtStatus serialSetTimeouts(FtHandle handle, std::uint32_t readTimeoutMs,
                                      std::uint32_t writeTimeoutMs) {
  std::lock_guard lock(gMutex);
  const auto it = gPorts.find(key(handle));
  if (it == gPorts.end()) return kFtInvalidHandle;
  if (it->second.fd < 0) return kFtIoError;
  it->second.readTimeoutMs = readTimeoutMs;
  it->second.writeTimeoutMs = writeTimeoutMs;
  return kFtOk;
}

FtStatus serialGetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) {
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  if (!rxBytes) return kFtInvalidParameter;
  // The hang-up is what says the adapter is gone, whatever FIONREAD would still answer.
  if (hungUp(port.fd)) return lose(handle);
  int waiting = 0;
  if (::ioctl(port.fd, FIONREAD, &waiting) != 0) return failure(handle, port.fd, errno);
  *rxBytes = static_cast<std::uint32_t>(waiting < 0 ? 0 : waiting);
  return kFtOk;
}

// How a transfer ends after waiting for the port: nothing while it is ready; status 0 with the
// bytes moved so far at the time-out, as the vendor driver does; lost or failed otherwise.
std::optional<FtStatus> transferEnd(Wait wait, FtHandle handle) {
  switch (wait) {
    case Wait::Ready: return std::nullopt;
    case Wait::TimedOut: return kFtOk;
    case Wait::HungUp: return lose(handle);
    case Wait::Failed: break;
  }
  return kFtIoError;
}

FtStatus serialWrite(FtHandle handle, void* buffer, std::uint32_t bytesToWrite,
                                std::uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  if (!bytesWritten || (!buffer && bytesToWrite > 0)) return kFtInvalidParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const Deadline deadline(port.writeTimeoutMs);
  std::uint32_t done = 0;
  FtStatus status = kFtOk;
  while (done < bytesToWrite) {
    const ssize_t n = ::write(port.fd, bytes + done, bytesToWrite - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      status = failure(handle, port.fd, errno);
      break;
    }
    if (const std::optional<FtStatus> end = transferEnd(waitFor(port.fd, POLLOUT, deadline), handle)) {
      status = *end;
      break;
    }
  }
  *bytesWritten = done;
  return status;
}

FtStatus serialRead(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                               std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  const Lookup port = find(handle);
  if (port.status != kFtOk) return port.status;
  if (!bytesReturned || (!buffer && bytesToRead > 0)) return kFtInvalidParameter;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const Deadline deadline(port.readTimeoutMs);
  std::uint32_t done = 0;
  FtStatus status = kFtOk;
  while (done < bytesToRead) {
    const ssize_t n = ::read(port.fd, bytes + done, bytesToRead - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n == 0) {  // end of file: with VMIN 1 only a hung-up tty says that
      status = lose(handle);
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      status = failure(handle, port.fd, errno);
      break;
    }
    if (const std::optional<FtStatus> end = transferEnd(waitFor(port.fd, POLLIN, deadline), handle)) {
      status = *end;
      break;
    }
  }
  *bytesReturned = done;
  return status;
}

constexpr DriverTable kTable{
    .open = serialOpen,
    .close = serialClose,
    .resetDevice = serialResetDevice,
    .purge = serialPurge,
    .setBaudRate = serialSetBaudRate,
    .setDataCharacteristics = serialSetDataCharacteristics,
    .setTimeouts = serialSetTimeouts,
    .getQueueStatus = serialGetQueueStatus,
    .write = serialWrite,
    .read = serialRead,
};

}  // namespace

const DriverTable* kernelDriverTable() { return &kTable; }

void setSearchPaths(SearchPaths paths) {
  std::lock_guard lock(gMutex);
  gPaths = std::move(paths);
}

SearchPaths searchPaths() {
  std::lock_guard lock(gMutex);
  return gPaths;
}

std::string description() {
  const SearchPaths paths = searchPaths();
  return "Linux-Seriell (" + paths.byIdDir.string() + ", sonst " +
         (paths.devDir / "ttyUSB*").string() + ")";
}

std::size_t handleCount() {
  std::lock_guard lock(gMutex);
  return gPorts.size();
}

}  // namespace device::serial
