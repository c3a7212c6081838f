#pragma once
// An FT232 USB-to-UART adapter as the vendor's D2XX driver presents it: one device (number 0)
// that can be plugged in or out, opened by one handle at a time, with line settings, time-outs
// and a receive queue of bytes stamped with their arrival time.
//
// Handles: a handle is valid from a successful open until it is closed or the adapter is
// unplugged. A closed (or never issued) handle gets 1 (invalid handle) from every call; a handle
// whose adapter was unplugged gets 4 (I/O error) until it is closed. Unplugging releases the
// device, so it can be opened again after replugging even if the lost handle was never closed.
//
// Opening: device numbers other than 0, and any number while unplugged, give 2 (device not
// found); opening while another handle is open gives 3 (device not opened), as the driver does
// for a device in use. A fresh open starts at the driver's defaults: 9600 baud, 8N1, no
// time-outs (0 = wait forever), with bytes already received dropped.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>

#include "sim/Pn532.h"

namespace sim {

class Ft232 {
 public:
  // Status values in the vendor's numbering.
  static constexpr std::uint32_t kOk = 0;
  static constexpr std::uint32_t kInvalidHandle = 1;
  static constexpr std::uint32_t kDeviceNotFound = 2;
  static constexpr std::uint32_t kDeviceNotOpened = 3;
  static constexpr std::uint32_t kIoError = 4;
  static constexpr std::uint32_t kInvalidParameter = 6;
  static constexpr std::uint32_t kInvalidBaudRate = 7;

  static constexpr std::uint32_t kDefaultBaudRate = 9600;
  static constexpr std::uint32_t kPurgeRx = 1;
  static constexpr std::uint32_t kPurgeTx = 2;

  bool plugged() const { return plugged_; }
  void plug() { plugged_ = true; }
  // Open handles become lost; everything queued in either direction is gone.
  void unplug();

  std::uint32_t open(int deviceNumber, void** handle, std::uint64_t nowUs);
  std::uint32_t close(void* handle);
  // 0 for a handle the other calls may use, else the status they return.
  std::uint32_t check(void* handle) const;
  int openHandleCount() const;

  std::uint32_t setBaudRate(std::uint32_t baudRate);
  std::uint32_t setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity);
  void setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
  std::uint32_t readTimeoutMs() const { return readTimeoutMs_; }
  // True when the line runs as the reader expects: 115200 baud (within 3 %), 8 data bits,
  // 1 stop bit, no parity. Otherwise both sides see garbage.
  bool lineMatchesReader() const;

  // Bytes received by `nowUs` are dropped; bytes still on the wire arrive later.
  void purgeRx(std::uint64_t nowUs);
  // Bytes not yet sent are dropped: transmissions scheduled before this call are void.
  void purgeTx(std::uint64_t nowUs);
  std::uint64_t txEpoch() const { return txEpoch_; }

  // Schedules `count` bytes for sending from `nowUs`; returns when the last has left.
  std::uint64_t transmit(std::uint64_t nowUs, std::size_t count);

  // A byte from the reader (or noise) arriving at `byte.atUs`.
  void deliver(TimedByte byte);
  std::size_t available(std::uint64_t nowUs) const;
  std::optional<std::uint64_t> nextArrivalUs(std::uint64_t nowUs) const;
  std::size_t take(std::uint64_t nowUs, std::span<std::uint8_t> out);

  // What a byte sent by the reader looks like at the host when the line settings do not match.
  static std::uint8_t scramble(std::uint8_t byte);

 private:
  enum class HandleState { Open, Lost };

  std::uint64_t byteTimeUs(std::size_t count) const;

  bool plugged_ = true;
  std::map<std::uintptr_t, HandleState> handles_;

  std::uint32_t baudRate_ = kDefaultBaudRate;
  std::uint8_t wordLength_ = 8;
  std::uint8_t stopBits_ = 0;
  std::uint8_t parity_ = 0;
  std::uint32_t readTimeoutMs_ = 0;
  std::uint32_t writeTimeoutMs_ = 0;

  std::deque<TimedByte> rx_;  // in arrival order
  std::uint64_t txFreeUs_ = 0;
  std::uint64_t txEpoch_ = 0;
};

}  // namespace sim
