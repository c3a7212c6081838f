#include "sim/Pn532.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sim {
namespace {

// Frame layout (UM0701-02 §6.2.1):
//   00        preamble (any number of bytes before the start code is tolerated)
//   00 FF     start code
//   LEN       bytes from TFI to the last data byte; LEN + LCS = 0 (mod 256)
//   LCS
//   TFI       D4 host -> chip, D5 chip -> host
//   PD0..PDn  command code (answer code = command + 1) and data
//   DCS       TFI + PD0 + ... + PDn + DCS = 0 (mod 256)
//   00        postamble (not checked here: the frame is complete once DCS arrived)
// Special frames: ACK 00 00 FF 00 FF 00, NACK 00 00 FF FF 00 00, extended frame
// 00 00 FF FF FF LENM LENL LCS ..., error frame 00 00 FF 01 FF 7F 81 00.
constexpr std::array<std::uint8_t, 6> kAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr std::array<std::uint8_t, 8> kErrorFrame = {0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};

constexpr std::uint8_t kWakeUpByte = 0x55;
constexpr std::uint8_t kHostTfi = 0xD4;
constexpr std::uint8_t kChipTfi = 0xD5;

constexpr std::uint8_t kGetFirmwareVersion = 0x02;
constexpr std::uint8_t kSamConfiguration = 0x14;
constexpr std::uint8_t kInListPassiveTarget = 0x4A;

// GetFirmwareVersion answer data of a PN532 V1.6: IC 0x32, Ver 1, Rev 6, Support 0x07
// (ISO 14443A, ISO 14443B, ISO 18092).
constexpr std::array<std::uint8_t, 4> kFirmware = {0x32, 0x01, 0x06, 0x07};

// InListPassiveTarget: MaxTg 1 or 2; BrTy 0 = 106 kbps type A, 1-4 = FeliCa 212/424, type B,
// Innovision Jewel. The simulated field only holds type A cards.
constexpr std::uint8_t kMaxTargets = 2;
constexpr std::uint8_t kTypeA106 = 0x00;
constexpr std::uint8_t kLastBaudType = 0x04;

// Type A target data: Tg, SENS_RES (ATQA, high byte first as the PN532 reports it), SEL_RES
// (SAK), NFCIDLength, NFCID1, and for ISO 14443-4 cards the ATS (its first byte counts itself).
// Values of common cards: Classic 1K 00 04 / 08, Ultralight/NTAG 00 44 / 00, DESFire 03 44 / 20.
constexpr std::array<std::uint8_t, 6> kAts = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};

std::uint64_t lineTimeUs(std::size_t bytes) {
  // 10 bits per byte at 8N1, rounded up to the next microsecond.
  return (std::uint64_t{bytes} * 10 * 1000000 + Pn532::kBaudRate - 1) / Pn532::kBaudRate;
}

void appendTarget(std::vector<std::uint8_t>& out, std::uint8_t tg, const Card& card) {
  bool doubleSize = card.uid.size() == 7;
  out.push_back(tg);
  out.push_back(card.ats ? 0x03 : 0x00);
  out.push_back(doubleSize ? 0x44 : 0x04);
  out.push_back(card.ats ? 0x20 : (doubleSize ? 0x00 : 0x08));
  out.push_back(static_cast<std::uint8_t>(card.uid.size()));
  out.insert(out.end(), card.uid.begin(), card.uid.end());
  if (card.ats) out.insert(out.end(), kAts.begin(), kAts.end());
}

}  // namespace

std::vector<std::uint8_t> Pn532::makeFrame(std::span<const std::uint8_t> body) {
  auto length = static_cast<std::uint8_t>(body.size());
  std::vector<std::uint8_t> frame;
  frame.reserve(body.size() + 7);
  for (std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0xFF}, length,
                         static_cast<std::uint8_t>(-length)})
    frame.push_back(b);
  std::uint8_t sum = 0;
  for (std::uint8_t b : body) {
    frame.push_back(b);
    sum = static_cast<std::uint8_t>(sum + b);
  }
  frame.push_back(static_cast<std::uint8_t>(-sum));
  frame.push_back(0x00);
  return frame;
}

void Pn532::powerOn() {
  if (power_ == Power::Off) power_ = Power::Asleep;
}

void Pn532::powerOff() {
  power_ = Power::Off;
  resetParser();
  pending_.reset();
  lastAnswer_.clear();
  output_.clear();
  lineFreeUs_ = 0;
}

void Pn532::resetParser() {
  parse_ = Parse::Hunt;
  previous_ = 0xFF;
  body_.clear();
}

void Pn532::receive(std::uint64_t atUs, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    if (power_ == Power::Off) return;
    if (power_ == Power::Asleep) {
      // HSU wake-up: the chip sleeps until it sees 0x55; what follows is parsed normally.
      if (byte == kWakeUpByte) power_ = Power::Awake;
      continue;
    }
    parseByte(atUs, byte);
  }
}

void Pn532::receiveGarbage(std::uint64_t) {
  if (power_ == Power::Awake || power_ == Power::Normal) resetParser();
}

void Pn532::parseByte(std::uint64_t atUs, std::uint8_t byte) {
  switch (parse_) {
    case Parse::Hunt:
      if (previous_ == 0x00 && byte == 0xFF) parse_ = Parse::Len;
      previous_ = byte;
      return;
    case Parse::Len:
      length_ = byte;
      parse_ = Parse::Lcs;
      return;
    case Parse::Lcs:
      if (length_ == 0x00 && byte == 0xFF) return frameDone(atUs, HostFrame::Kind::Ack);
      if (length_ == 0xFF && byte == 0x00) return frameDone(atUs, HostFrame::Kind::Nack);
      if (length_ == 0xFF && byte == 0xFF) {
        parse_ = Parse::ExtLenHigh;
        return;
      }
      if (length_ == 0 || ((length_ + byte) & 0xFF) != 0)
        return frameDone(atUs, HostFrame::Kind::BadLengthChecksum);
      parse_ = Parse::Body;
      return;
    case Parse::ExtLenHigh:
      lengthHigh_ = byte;
      parse_ = Parse::ExtLenLow;
      return;
    case Parse::ExtLenLow:
      length_ = std::uint32_t{lengthHigh_} << 8 | byte;
      parse_ = Parse::ExtLcs;
      return;
    case Parse::ExtLcs:
      if (length_ == 0 || ((lengthHigh_ + (length_ & 0xFF) + byte) & 0xFF) != 0)
        return frameDone(atUs, HostFrame::Kind::BadLengthChecksum);
      parse_ = Parse::Body;
      return;
    case Parse::Body:
      body_.push_back(byte);
      if (body_.size() == length_) parse_ = Parse::Dcs;
      return;
    case Parse::Dcs: {
      std::uint8_t sum = byte;
      for (std::uint8_t b : body_) sum = static_cast<std::uint8_t>(sum + b);
      return frameDone(atUs, sum == 0 ? HostFrame::Kind::Command : HostFrame::Kind::BadDataChecksum);
    }
  }
}

void Pn532::frameDone(std::uint64_t atUs, HostFrame::Kind kind) {
  frames_.push_back({atUs, kind, body_});
  std::vector<std::uint8_t> body = std::move(body_);
  resetParser();
  switch (kind) {
    case HostFrame::Kind::Ack:
      // The host's ACK is the abort mechanism: the running command ends without an answer.
      pending_.reset();
      return;
    case HostFrame::Kind::Nack:
      if (!lastAnswer_.empty()) send(atUs + kAnswerDelayUs, lastAnswer_);
      return;
    case HostFrame::Kind::Command:
      return onCommand(atUs, body);
    case HostFrame::Kind::BadLengthChecksum:
    case HostFrame::Kind::BadDataChecksum:
      // Not received as far as the chip is concerned: no ACK, and a running command goes on.
      return;
  }
}

void Pn532::onCommand(std::uint64_t atUs, const std::vector<std::uint8_t>& body) {
  bool isHostFrame = body.size() >= 2 && body[0] == kHostTfi;
  std::uint8_t command = isHostFrame ? body[1] : 0;
  if (power_ == Power::Awake && command != kSamConfiguration) return;

  // Whatever the chip was doing, a new command ends it (UM0701-02 p. 38).
  pending_.reset();
  send(atUs + kAckDelayUs, kAck);

  std::vector<std::uint8_t> params(body.begin() + std::min<std::size_t>(2, body.size()), body.end());
  Pending next;
  next.command = command;
  next.params = params;
  bool valid = false;
  std::vector<std::uint8_t> answer = {kChipTfi, static_cast<std::uint8_t>(command + 1)};
  if (!isHostFrame) {
    valid = false;
  } else if (command == kSamConfiguration) {
    // Mode 1 normal, 2 virtual card, 3 wired card, 4 dual card; Timeout and IRQ optional.
    valid = !params.empty() && params.size() <= 3 && params[0] >= 1 && params[0] <= 4;
    if (valid) power_ = Power::Normal;
  } else if (command == kGetFirmwareVersion) {
    valid = params.empty();
    answer.insert(answer.end(), kFirmware.begin(), kFirmware.end());
  } else if (command == kInListPassiveTarget) {
    valid = params.size() >= 2 && params[0] >= 1 && params[0] <= kMaxTargets && params[1] <= kLastBaudType;
    if (valid) {
      startPending(atUs, std::move(next));
      return;
    }
  }
  // The chip answers a frame it cannot execute with the syntax error frame, after the ACK.
  std::vector<std::uint8_t> frame =
      valid ? makeFrame(answer) : std::vector<std::uint8_t>(kErrorFrame.begin(), kErrorFrame.end());
  next.answer = std::move(frame);
  next.dueUs = atUs + kAnswerDelayUs + takeLate();
  pending_ = std::move(next);
}

void Pn532::startPending(std::uint64_t atUs, Pending pending) {
  pending_ = std::move(pending);
  armCardAnswer(atUs);
}

void Pn532::armCardAnswer(std::uint64_t atUs) {
  if (!pending_ || pending_->command != kInListPassiveTarget || pending_->dueUs) return;
  if (pending_->params[1] != kTypeA106 || field_.empty()) return;  // waits for a card, forever
  pending_->dueUs = atUs + kCardAnswerDelayUs + takeLate();
}

void Pn532::answerPending(std::uint64_t atUs) {
  std::vector<std::uint8_t> frame;
  if (pending_->command == kInListPassiveTarget) {
    auto answer = targetsAnswer();
    if (!answer) {
      pending_->dueUs.reset();  // the card left before it was selected: keep waiting
      return;
    }
    frame = std::move(*answer);
  } else {
    frame = std::move(pending_->answer);
  }
  pending_.reset();
  send(atUs, frame);
  lastAnswer_ = std::move(frame);
}

std::optional<std::vector<std::uint8_t>> Pn532::targetsAnswer() const {
  if (field_.empty()) return std::nullopt;
  std::size_t count = std::min<std::size_t>(field_.size(), pending_->params[0]);
  std::vector<std::uint8_t> body = {kChipTfi, kInListPassiveTarget + 1, static_cast<std::uint8_t>(count)};
  for (std::size_t i = 0; i < count; ++i) appendTarget(body, static_cast<std::uint8_t>(i + 1), field_[i]);
  return makeFrame(body);
}

void Pn532::setField(std::uint64_t atUs, std::vector<Card> cards) {
  field_ = std::move(cards);
  if (powered()) armCardAnswer(atUs);
}

std::optional<std::uint64_t> Pn532::nextDueUs() const {
  if (!pending_) return std::nullopt;
  return pending_->dueUs;
}

void Pn532::advance(std::uint64_t nowUs) {
  while (pending_ && pending_->dueUs && *pending_->dueUs <= nowUs) answerPending(*pending_->dueUs);
}

std::vector<TimedByte> Pn532::takeOutput() { return std::exchange(output_, {}); }

void Pn532::send(std::uint64_t atUs, std::span<const std::uint8_t> bytes) {
  std::uint64_t start = std::max(atUs, lineFreeUs_);
  for (std::size_t i = 0; i < bytes.size(); ++i) output_.push_back({start + lineTimeUs(i + 1), bytes[i]});
  lineFreeUs_ = start + lineTimeUs(bytes.size());
}

std::uint64_t Pn532::takeLate() { return std::exchange(lateUs_, 0); }

}  // namespace sim
