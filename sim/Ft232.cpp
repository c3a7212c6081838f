#include "sim/Ft232.h"

#include <algorithm>

namespace sim {
namespace {

// The FT232R's baud generator reaches 183 to 3,000,000 baud; D2XX refuses the rest.
constexpr std::uint32_t kMinBaudRate = 183;
constexpr std::uint32_t kMaxBaudRate = 3000000;
// A UART tolerates a few per cent of clock difference between the two ends.
constexpr double kBaudTolerance = 0.03;

}  // namespace

void Ft232::unplug() {
  plugged_ = false;
  for (auto& [value, state] : handles_) state = HandleState::Lost;
  rx_.clear();
  ++txEpoch_;
  txFreeUs_ = 0;
}

std::uint32_t Ft232::open(int deviceNumber, void** handle, std::uint64_t nowUs) {
  if (handle == nullptr) return kInvalidParameter;
  if (deviceNumber != 0 || !plugged_) return kDeviceNotFound;
  if (openHandleCount() > 0) return kDeviceNotOpened;

  // Handle values are never reused, not even by a fresh simulator state, so a stale handle
  // stays recognisably stale.
  static std::uintptr_t nextValue = 0x5100;
  std::uintptr_t value = nextValue;
  nextValue += 0x10;
  handles_[value] = HandleState::Open;
  *handle = reinterpret_cast<void*>(value);

  baudRate_ = kDefaultBaudRate;
  wordLength_ = 8;
  stopBits_ = 0;
  parity_ = 0;
  readTimeoutMs_ = 0;
  writeTimeoutMs_ = 0;
  purgeRx(nowUs);
  return kOk;
}

std::uint32_t Ft232::close(void* handle) {
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles_.end()) return kInvalidHandle;
  // Closing a lost handle succeeds: it only frees the driver's record of it.
  handles_.erase(it);
  return kOk;
}

std::uint32_t Ft232::check(void* handle) const {
  auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == handles_.end()) return kInvalidHandle;
  return it->second == HandleState::Open ? kOk : kIoError;
}

int Ft232::openHandleCount() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                        [](const auto& entry) { return entry.second == HandleState::Open; }));
}

std::uint32_t Ft232::setBaudRate(std::uint32_t baudRate) {
  if (baudRate < kMinBaudRate || baudRate > kMaxBaudRate) return kInvalidBaudRate;
  baudRate_ = baudRate;
  return kOk;
}

std::uint32_t Ft232::setDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) {
  // Word length 7 or 8; stop bits 0 (one) or 2 (two); parity 0 none, 1 odd, 2 even, 3 mark, 4 space.
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
    return kInvalidParameter;
  wordLength_ = wordLength;
  stopBits_ = stopBits;
  parity_ = parity;
  return kOk;
}

void Ft232::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
}

bool Ft232::lineMatchesReader() const {
  double ratio = static_cast<double>(baudRate_) / Pn532::kBaudRate;
  bool baudMatches = ratio > 1.0 - kBaudTolerance && ratio < 1.0 + kBaudTolerance;
  return baudMatches && wordLength_ == 8 && stopBits_ == 0 && parity_ == 0;
}

void Ft232::purgeRx(std::uint64_t nowUs) {
  while (!rx_.empty() && rx_.front().atUs <= nowUs) rx_.pop_front();
}

void Ft232::purgeTx(std::uint64_t nowUs) {
  ++txEpoch_;
  txFreeUs_ = nowUs;
}

std::uint64_t Ft232::byteTimeUs(std::size_t count) const {
  std::uint64_t bitsPerByte = 1 + wordLength_ + (parity_ != 0 ? 1 : 0) + (stopBits_ == 2 ? 2 : 1);
  return (std::uint64_t{count} * bitsPerByte * 1000000 + baudRate_ - 1) / baudRate_;
}

std::uint64_t Ft232::transmit(std::uint64_t nowUs, std::size_t count) {
  std::uint64_t start = std::max(nowUs, txFreeUs_);
  txFreeUs_ = start + byteTimeUs(count);
  return txFreeUs_;
}

void Ft232::deliver(TimedByte byte) {
  auto later = std::upper_bound(rx_.begin(), rx_.end(), byte.atUs,
                                [](std::uint64_t at, const TimedByte& b) { return at < b.atUs; });
  rx_.insert(later, byte);
}

std::size_t Ft232::available(std::uint64_t nowUs) const {
  return static_cast<std::size_t>(std::count_if(rx_.begin(), rx_.end(),
                                                [nowUs](const TimedByte& b) { return b.atUs <= nowUs; }));
}

std::optional<std::uint64_t> Ft232::nextArrivalUs(std::uint64_t nowUs) const {
  for (const TimedByte& b : rx_)
    if (b.atUs > nowUs) return b.atUs;
  return std::nullopt;
}

std::size_t Ft232::take(std::uint64_t nowUs, std::span<std::uint8_t> out) {
  std::size_t count = 0;
  while (count < out.size() && !rx_.empty() && rx_.front().atUs <= nowUs) {
    out[count++] = rx_.front().value;
    rx_.pop_front();
  }
  return count;
}

std::uint8_t Ft232::scramble(std::uint8_t byte) {
  // A fixed permutation with no fixed points among the frame bytes that matter (00, FF, D5),
  // so nothing sent at the wrong speed still reads as a frame.
  return static_cast<std::uint8_t>((byte ^ 0x5A) * 0x25 + 0x33);
}

}  // namespace sim
