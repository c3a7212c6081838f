#pragma once
// A private smart-card service for tests: pcscd in the foreground with its own socket, its own
// reader configuration (the virtual reader driver vpcd on a free local port pair) and, where the
// process may, its own /run/pcscd in a mount namespace of its own, so neither a system pcscd nor
// another test run is touched. A virtual card speaks vpcd's socket protocol from a thread of the
// test.
//
// libpcsclite reads PCSCLITE_CSOCK_NAME once per process, so a test program uses one socket path
// for all its services: socketPath() of the first instance, set before the library is first used.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pcsctest {

// Why the service cannot run on this machine (a program or the reader driver missing); empty when
// it can.
std::string whatIsMissing();

// The socket every private service of this process listens on.
std::filesystem::path socketPath();

class PrivatePcscd {
 public:
  // `readers`: whether the configuration holds the virtual reader (two slots: "Virtual PCD 00 00"
  // and "Virtual PCD 00 01").
  explicit PrivatePcscd(bool readers = true);
  ~PrivatePcscd();
  PrivatePcscd(const PrivatePcscd&) = delete;
  PrivatePcscd& operator=(const PrivatePcscd&) = delete;

  void start();
  // Ends the service (SIGTERM) and waits for it.
  void stop();
  // The virtual reader leaves the configuration and a running service restarts without it, or it
  // comes back the same way.
  void removeReader();
  void restoreReader();
  void restart();

  // vpcd's port of slot 0; slot 1 is the next one.
  std::uint16_t port() const { return port_; }
  // The service's own output, for a failure's report.
  std::string log() const;

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  int starts_ = 0;
};

// A contactless card on one slot of the virtual reader: it answers GET DATA (FF CA 00 00 00) with
// `answer` (UID and status word, or an error status alone). While inserted it keeps connecting to
// the reader, so it is back on the reader when the service or the reader comes back.
class VirtualCard {
 public:
  VirtualCard(std::uint16_t port, std::vector<std::uint8_t> answer);
  ~VirtualCard();  // removes the card
  VirtualCard(const VirtualCard&) = delete;
  VirtualCard& operator=(const VirtualCard&) = delete;

  // GET DATA commands the card has answered.
  int commands() const { return commands_; }

 private:
  void run();
  bool serve(int fd);

  std::uint16_t port_;
  std::vector<std::uint8_t> answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> commands_{0};
  std::mutex mutex_;
  int fd_ = -1;  // the connection to the reader, guarded by mutex_
  std::thread thread_;
};

}  // namespace pcsctest
