/*
 * Implements the pty harness declared in PtyReader.h. plug() builds a fresh pty, opens its slave
 * side raw, points the link at it, resets the model under the mutex and only then starts the pump
 * thread. The pump sleeps in poll() on the wake pipe and the master, feeds host bytes to fromHost_
 * and the model, and writes out whatever model output has fallen due. Test-thread setters change
 * state under the mutex and then call wake(), so the pump recomputes its time-out at once.
 * unplug() joins the pump before closing any descriptor it polls.
 */
#include "tests/serial/PtyReader.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace serialtest {
namespace {

// Takes errno as it is now, so it must be called straight after the failing system call.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Loops until every byte is written, since the write may be partial. EINTR just retries, and
// EAGAIN (the master is non-blocking) waits in poll() for POLLOUT. A zero result or any other
// error throws.
void writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) fail("write to pty master");
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "chipreg-serial-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the writable buffer of `pattern`.
  if (!::mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ec);
}

PtyReader::PtyReader(std::filesystem::path linkDir, std::string linkName)
    : link_(linkDir / linkName) {
  std::filesystem::create_directories(linkDir);
  int pipeFds[2];
  // Non-blocking, so wake() never blocks on a full pipe and the pump's drain loop stops once the
  // pipe is empty.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  plug();
}

PtyReader::~PtyReader() {
  unplug();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void PtyReader::plug() {
  // Unplugging first makes replugging join the old pump before its descriptors and model are
  // replaced.
  unplug();
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("posix_openpt");
  ttyPath_ = ::ptsname(master_);
  ttyFd_ = ::open(ttyPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd_ < 0) fail("open pty");
  // Raw from the start, so nothing is echoed or translated before the host's open sets it.
  termios t{};
  ::tcgetattr(ttyFd_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(ttyFd_, TCSANOW, &t);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  std::error_code ec;
  // Drops the previous link if there is one; the error for a missing link is ignored.
  std::filesystem::remove(link_, ec);
  std::filesystem::create_symlink(ttyPath_, link_);
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    stalled_ = false;
    model_ = std::make_unique<sim::Pn532>();
    model_->powerOn();
    due_.clear();
    fromHost_.clear();
  }
  // Started last, after descriptors, link and model are ready, because pump() uses all of them at
  // once.
  thread_ = std::thread([this] { pump(); });
}

void PtyReader::unplug() {
  // The pump must be joined before the descriptors it polls and reads are closed.
  stopPump();
  if (master_ >= 0) ::close(master_);
  if (ttyFd_ >= 0) ::close(ttyFd_);
  master_ = ttyFd_ = -1;
}

void PtyReader::stopPump() {
  // Returns at once when no pump runs, so unplug() is fine before the first plug() and when called
  // twice.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Without this, poll() could sleep until the next due byte, or forever when nothing is due.
  wake();
  thread_.join();
}

void PtyReader::wake() {
  const std::uint8_t byte = 1;
  // A failed write only means the pipe is already full, so a wake-up is pending anyway.
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
}

std::uint64_t PtyReader::nowUs() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - origin_)
                                        .count());
}

void PtyReader::setCards(std::vector<sim::Card> cards) {
  {
    std::lock_guard lock(mutex_);
    // The field change is stamped on the same microsecond clock that pump() and deliverDue() use.
    model_->setField(nowUs(), std::move(cards));
  }
  wake();
}

void PtyReader::sendToHost(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Holding the mutex keeps these bytes from interleaving with the pump's writes of model output.
  writeAll(master_, bytes.data(), bytes.size());
}

void PtyReader::setStalled(bool stalled) {
  {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
  }
  wake();
}

Bytes PtyReader::hostBytes() {
  std::lock_guard lock(mutex_);
  return fromHost_;
}

bool PtyReader::waitForHostBytes(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The pump notifies changed_ after each read from the master, so the predicate is rechecked
  // then.
  return changed_.wait_for(lock, limit, [&] { return fromHost_.size() >= count; });
}

std::vector<sim::HostFrame> PtyReader::frames() {
  std::lock_guard lock(mutex_);
  return model_->framesReceived();
}

void PtyReader::deliverDue(std::uint64_t now) {
  model_->advance(now);
  // Model output is queued in due_ and leaves only once its atUs has passed; later bytes wait for
  // a later pump round.
  for (const sim::TimedByte& b : model_->takeOutput()) due_.push_back(b);
  Bytes out;
  while (!due_.empty() && due_.front().atUs <= now) {
    out.push_back(due_.front().value);
    due_.pop_front();
  }
  if (!out.empty()) writeAll(master_, out.data(), out.size());
}

// Sleeps in poll() until the host writes, the model has something due, or a test changes the
// set-up; never on a fixed period.
void PtyReader::pump() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // UINT64_MAX means nothing is scheduled, which gives poll() a time-out of -1 (no limit).
    std::uint64_t nextUs = UINT64_MAX;
    if (!due_.empty()) nextUs = due_.front().atUs;
    if (const auto modelDue = model_->nextDueUs()) nextUs = std::min(nextUs, *modelDue);
    int timeoutMs = -1;
    if (nextUs != UINT64_MAX) {
      const std::uint64_t now = nowUs();
      // Rounds up so poll() never wakes early. For example, 1500 us ahead gives (1500 + 999) /
      // 1000 = 2 ms; anything already due gives 0.
      timeoutMs = nextUs <= now ? 0 : static_cast<int>((nextUs - now + 999) / 1000);
    }
    // poll() ignores a descriptor of -1, so while stalled the master is not watched and the host's
    // writes back up.
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {stalled_ ? -1 : master_, POLLIN, 0}};
    // Released during poll() so the test thread can call the setters and read results meanwhile.
    lock.unlock();
    ::poll(fds, 2, timeoutMs);
    lock.lock();

    std::uint8_t drain[64];
    // Empties every pending wake byte; otherwise poll() would return at once on the next round.
    while (::read(wakeRead_, drain, sizeof drain) > 0) {
    }
    const std::uint64_t now = nowUs();
    // Checks stalled_ again, because a test may have set it while poll() was waiting.
    if (!stalled_ && (fds[1].revents & POLLIN)) {
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        fromHost_.insert(fromHost_.end(), buffer, buffer + n);
        model_->receive(now, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        changed_.notify_all();
      }
    }
    // Runs on every wake-up, with or without host input, so timed output is delivered on schedule.
    deliverDue(now);
  }
}

}  // namespace serialtest
