#pragma once
// A PN532 reader chip on its HSU (serial) interface, modelled from the PN532 user manual
// (UM0701-02, firmware V1.6): frame parsing, ACK, abort, and the three commands a registration
// tool needs (SAMConfiguration, GetFirmwareVersion, InListPassiveTarget at 106 kbps type A).
//
// The chip is passive: it acts when bytes arrive (`receive`) and when a card answer falls due
// (`advance`). Everything it sends comes out of `takeOutput` as bytes stamped with the moment
// their stop bit ends, at the chip's fixed 115200 baud.
//
// Power states: off -> asleep (power-up, Low VBat) -> awake after a 0x55 wake-up byte -> normal
// after SAMConfiguration. Asleep, the chip hears nothing but 0x55. Awake but not yet configured,
// it ignores every frame except SAMConfiguration (no ACK): leaving Low VBat needs that command
// first (PN532 C106 application note).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/Card.h"

namespace sim {

// One stretch of bytes from the host as the chip's frame parser classified it.
struct HostFrame {
  enum class Kind {
    Command,            // well-formed information frame; `body` = TFI, command code, parameters
    Ack,                // 00 00 FF 00 FF: the host aborts the running command
    Nack,               // 00 00 FF FF 00: the host asks for the last answer again
    BadLengthChecksum,  // LEN + LCS != 0: dropped, no ACK
    BadDataChecksum,    // TFI + data + DCS != 0: dropped, no ACK; `body` as received
  };
  std::uint64_t atUs = 0;  // when its last byte arrived (simulated time)
  Kind kind = Kind::Command;
  std::vector<std::uint8_t> body;
};

// A byte on the serial line with the time (simulated µs) its stop bit ends.
struct TimedByte {
  std::uint64_t atUs = 0;
  std::uint8_t value = 0;
};

class Pn532 {
 public:
  static constexpr std::uint32_t kBaudRate = 115200;
  // Command -> ACK on the line (UM: the chip ACKs within 15 ms; real chips take about 1 ms).
  static constexpr std::uint64_t kAckDelayUs = 1000;
  // Command -> start of a direct answer (firmware version, SAM configuration).
  static constexpr std::uint64_t kAnswerDelayUs = 2000;
  // Card in the field -> start of the InListPassiveTarget answer (activation takes tens of ms).
  static constexpr std::uint64_t kCardAnswerDelayUs = 20000;

  // Power comes with the adapter: plugged in = powered.
  void powerOn();
  void powerOff();
  bool powered() const { return power_ != Power::Off; }
  bool configured() const { return power_ == Power::Normal; }

  // Bytes from the host whose last byte arrived at `atUs`.
  void receive(std::uint64_t atUs, std::span<const std::uint8_t> bytes);
  // Bytes sent at the wrong baud rate or format: the parser sees noise and loses the frame.
  void receiveGarbage(std::uint64_t atUs);

  // The cards now in the field, in the order the chip would find them.
  void setField(std::uint64_t atUs, std::vector<Card> cards);
  const std::vector<Card>& field() const { return field_; }

  // The next answer frame (not the ACK) starts `ms` later than it otherwise would.
  void delayNextAnswer(std::uint32_t ms) { lateUs_ += std::uint64_t{ms} * 1000; }

  // The next moment the chip acts on its own, if any.
  std::optional<std::uint64_t> nextDueUs() const;
  // Performs what falls due up to `nowUs`.
  void advance(std::uint64_t nowUs);

  // Bytes put on the line since the last call, in time order.
  std::vector<TimedByte> takeOutput();

  const std::vector<HostFrame>& framesReceived() const { return frames_; }
  void clearLog() { frames_.clear(); }

  // A normal information frame around `body` (TFI, code, data): 00 00 FF LEN LCS body DCS 00.
  static std::vector<std::uint8_t> makeFrame(std::span<const std::uint8_t> body);

 private:
  enum class Power { Off, Asleep, Awake, Normal };
  enum class Parse { Hunt, Len, Lcs, ExtLenHigh, ExtLenLow, ExtLcs, Body, Dcs };

  // The command the chip is working on, between its ACK and its answer.
  struct Pending {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> params;
    std::vector<std::uint8_t> answer;    // a direct answer, sent as it is when due
    std::optional<std::uint64_t> dueUs;  // unset: waiting (InListPassiveTarget without a card)
  };

  void resetParser();
  void parseByte(std::uint64_t atUs, std::uint8_t byte);
  void frameDone(std::uint64_t atUs, HostFrame::Kind kind);
  void onCommand(std::uint64_t atUs, const std::vector<std::uint8_t>& body);
  void startPending(std::uint64_t atUs, Pending pending);
  void armCardAnswer(std::uint64_t atUs);
  void answerPending(std::uint64_t atUs);
  std::optional<std::vector<std::uint8_t>> targetsAnswer() const;
  void send(std::uint64_t atUs, std::span<const std::uint8_t> bytes);
  std::uint64_t takeLate();

  Power power_ = Power::Off;
  std::vector<Card> field_;
  std::uint64_t lateUs_ = 0;

  Parse parse_ = Parse::Hunt;
  std::uint8_t previous_ = 0xFF;
  std::uint32_t length_ = 0;
  std::uint8_t lengthHigh_ = 0;
  std::vector<std::uint8_t> body_;

  std::optional<Pending> pending_;
  std::vector<std::uint8_t> lastAnswer_;  // for NACK
  std::uint64_t lineFreeUs_ = 0;          // the chip's transmitter is busy until then
  std::vector<TimedByte> output_;
  std::vector<HostFrame> frames_;
};

}  // namespace sim
