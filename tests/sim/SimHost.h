#pragma once
// A host for simulator tests: drives the simulator through its exported driver functions in
// virtual time, with the registration tool's byte sequences written out here from the PN532
// frame format (not taken from reader/, so the two sides are checked against each other).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Simulator.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// "00 00 FF" -> {0x00, 0x00, 0xFF}.
inline Bytes hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string toHex(const Bytes& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The tool's wake-up + SAMConfiguration (postamble position 01), InListPassiveTarget (MaxTg 2,
// 106 kbps type A) and GetFirmwareVersion with its DCS 28 instead of 2A.
inline const Bytes kSamFrame = hex("55 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 03 FD D4 14 01 17 01");
inline const Bytes kListFrame = hex("00 00 FF 04 FC D4 4A 02 00 E0 00");
inline const Bytes kToolFirmwareFrame = hex("00 00 FF 02 FE D4 02 28 00");
inline const Bytes kFirmwareFrame = hex("00 00 FF 02 FE D4 02 2A 00");
inline const Bytes kAck = hex("00 00 FF 00 FF 00");
inline const Bytes kSamAnswer = hex("00 00 FF 02 FE D5 15 16 00");
inline const Bytes kFirmwareAnswer = hex("00 00 FF 06 FA D5 03 32 01 06 07 E8 00");

class SimHost {
 public:
  SimHost() : sim_(sim::Simulator::instance()), driver_(sim::driverFunctions()) {
    sim_.setClock([this] { return clockMs_; }, [this](std::uint32_t ms) { clockMs_ += ms; });
    sim_.reset();
  }
  ~SimHost() {
    sim_.reset();
    sim_.setClock(nullptr, nullptr);
  }

  sim::Simulator& sim() { return sim_; }
  const sim::DriverFunctions& driver() const { return driver_; }
  void* handle() const { return handle_; }
  std::uint64_t clockMs() const { return clockMs_; }
  void wait(std::uint32_t ms) { clockMs_ += ms; }

  std::uint32_t open() { return driver_.open(0, &handle_); }

  // The tool's connect sequence: open, 115200 8N1, reset, 300/300 ms time-outs, wake-up frame,
  // 150 ms, purge both buffers. Other line settings can be given to see what goes wrong.
  std::uint32_t connect(std::uint32_t baud = 115200, std::uint8_t wordLength = 8, std::uint8_t stopBits = 0,
                        std::uint8_t parity = 0) {
    if (std::uint32_t status = open()) return status;
    driver_.setBaudRate(handle_, baud);
    driver_.setDataCharacteristics(handle_, wordLength, stopBits, parity);
    driver_.resetDevice(handle_);
    driver_.setTimeouts(handle_, 300, 300);
    write(kSamFrame);
    wait(150);
    driver_.purge(handle_, 1);
    driver_.purge(handle_, 2);
    return 0;
  }

  std::uint32_t write(const Bytes& bytes) {
    Bytes copy = bytes;
    std::uint32_t written = 0;
    std::uint32_t status = driver_.write(handle_, copy.data(), static_cast<std::uint32_t>(copy.size()), &written);
    lastStatus_ = status;
    return written;
  }

  Bytes read(std::uint32_t count) {
    Bytes buffer(count);
    std::uint32_t got = 0;
    lastStatus_ = driver_.read(handle_, buffer.data(), count, &got);
    buffer.resize(got);
    return buffer;
  }

  // Bytes waiting in the receive queue; -1 when the driver reports a failure.
  std::int64_t queued() {
    std::uint32_t count = 0;
    lastStatus_ = driver_.getQueueStatus(handle_, &count);
    return lastStatus_ == 0 ? static_cast<std::int64_t>(count) : -1;
  }

  // Everything that has arrived by now.
  Bytes drain() {
    std::int64_t count = queued();
    return count > 0 ? read(static_cast<std::uint32_t>(count)) : Bytes{};
  }

  // The tool's poll: list frame, 150 ms, firmware frame, 150 ms, read of 25 bytes.
  Bytes poll(const Bytes& secondFrame = kToolFirmwareFrame) {
    write(kListFrame);
    wait(150);
    write(secondFrame);
    wait(150);
    return read(25);
  }

  std::uint32_t lastStatus() const { return lastStatus_; }

 private:
  sim::Simulator& sim_;
  sim::DriverFunctions driver_;
  std::uint64_t clockMs_ = 5000;  // not 0, so nothing depends on the clock's origin
  void* handle_ = nullptr;
  std::uint32_t lastStatus_ = 0;
};

}  // namespace simtest
