#pragma once
// Acceptance and decoding of the reader's answer to a poll: the first 25 bytes of a read that
// returned exactly 25 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace reader {

inline constexpr std::size_t kAnswerLength = 25;

// What an accepted answer yields. All four come from the UID bytes (answer bytes 19-22).
struct Answer {
  std::string UidHex;          // 8 hex digits in wire order, e.g. "04A1B2C3"
  std::string UidDisplayText;  // the same as four groups with single blanks, "04 A1 B2 C3"
  std::uint32_t ChipNumber = 0;  // the UID bytes read little-endian
  std::string ChipNumberText;    // ChipNumber in unsigned decimal, 1 to 10 digits
};

// Accepts only a well-formed PN532 answer carrying one 4-byte UID, laid out as
//   ACK (00 00 FF 00 FF 00) | 00 00 FF | LEN | LCS | D5 | 4B | NbTg | Tg 01 | SENS_RES(2) |
//   SEL_RES | NFCIDLength 04 | UID(4) | DCS | 00
// and returns nullopt for everything else: no card, a misaligned read, a 7-byte UID, a stale
// answer. When LEN says the frame ends inside the 25 bytes, its checksum and postamble must check.
// A longer frame (the card also sent an ATS, or a second target follows) is accepted on its
// header alone: the first target's 4-byte UID is complete in bytes 19-22.
std::optional<Answer> decodeAnswer(std::span<const std::uint8_t, kAnswerLength> answer);

}  // namespace reader
