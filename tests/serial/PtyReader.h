#pragma once
// A pseudo-terminal standing in for the tty of an FT232 adapter, with the simulator's PN532 model
// answering on its far (master) side. A thread pumps bytes between the master and the model:
// what the host writes to the tty reaches the model, and what the model sends comes back at the
// moment its stop bit would end on a 115200 baud line.
//
// Plugging in creates a fresh pty and points a link in the given folder at its slave side, as
// udev does in /dev/serial/by-id; unplugging closes the master, which hangs the tty up exactly
// as the kernel does when an adapter is pulled.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/Card.h"
#include "sim/Pn532.h"

namespace serialtest {

using Bytes = std::vector<std::uint8_t>;

// A folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class PtyReader {
 public:
  // Plugged in at once: `linkDir`/`linkName` leads to the tty.
  PtyReader(std::filesystem::path linkDir, std::string linkName);
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // A new pty and a freshly powered reader; the link points at the new tty.
  void plug();
  // Closes the master: every descriptor on the tty is hung up. The link stays, dangling as far
  // as a host can tell.
  void unplug();

  // Cards now in the reader's field.
  void setCards(std::vector<sim::Card> cards);
  // Bytes arriving at the host as they are, past the model (line noise, a test pattern).
  void sendToHost(std::span<const std::uint8_t> bytes);
  // While stalled, nothing is taken from the line: the host's writes back up.
  void setStalled(bool stalled);

  // Every byte the far side has taken from the host since the last plug().
  Bytes hostBytes();
  // Waits until at least `count` bytes came from the host; false after `limit`.
  bool waitForHostBytes(std::size_t count, std::chrono::milliseconds limit);
  // What the model made of them.
  std::vector<sim::HostFrame> frames();

  const std::filesystem::path& link() const { return link_; }
  const std::string& ttyPath() const { return ttyPath_; }
  // The harness's own descriptor on the tty, for reading its termios and queue; it also keeps
  // the master from seeing a hang-up whenever the host closes its handle.
  int ttyFd() const { return ttyFd_; }

 private:
  void pump();
  void stopPump();
  void wake();
  std::uint64_t nowUs() const;
  // Under the lock: hands the model's output that has fallen due to the master.
  void deliverDue(std::uint64_t nowUs);

  const std::filesystem::path link_;
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();

  int master_ = -1;
  int ttyFd_ = -1;
  std::string ttyPath_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  bool stop_ = false;
  bool stalled_ = false;
  std::unique_ptr<sim::Pn532> model_;
  std::deque<sim::TimedByte> due_;  // the model's bytes not yet on the line
  Bytes fromHost_;
};

}  // namespace serialtest
