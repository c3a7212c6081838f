#include "reader/Answer.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "reader/DSSPI.h"

// Layout of a 25-byte read that holds the ACK and then the answer to InListPassiveTarget with one
// 106 kbps type A target and a 4-byte NFCID1 (PN532 user manual 6.2.1 and 7.3.5):
//
//   OFFSET  SIZE  MEANING
//   0       6     ACK frame 00 00 FF 00 FF 00 (the PN532 took the command)
//   6       1     preamble 00
//   7       2     start code 00 FF
//   9       1     LEN: bytes from TFI to the last data byte; 0C for exactly one target, no ATS
//   10      1     LCS: LEN + LCS = 0 (mod 256)
//   11      1     TFI D5 (PN532 -> host)
//   12      1     4B: answer to InListPassiveTarget (4A + 1)
//   13      1     NbTg: targets found, 1 or 2 (the poll frame asks for at most two)
//   14      1     Tg: logical number of the first target, 1
//   15      2     SENS_RES (ATQA), high byte first
//   17      1     SEL_RES (SAK)
//   18      1     NFCIDLength: 4 here; 7 and 10 do not fit and are rejected
//   19      4     NFCID1: the UID
//   23      1     DCS when LEN is 0C; otherwise the next byte of the frame (ATS or target 2)
//   24      1     postamble 00 when LEN is 0C
//
// Every longer answer (7-byte UID, ATS, two targets) leaves bytes in the adapter's queue, so the
// next read starts inside the old frame. Checking the ACK and the header is what turns such a
// read into a rejection instead of a chip number made of frame bytes. A card that also sends an
// ATS (phones, bank cards with 4-byte UIDs) still reports its full 4-byte UID in bytes 19-22, so
// such a header is accepted even though the rest of the frame lies beyond the 25 bytes.

namespace reader {
namespace {

constexpr std::array<std::uint8_t, 6> kAck{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr std::array<std::uint8_t, 3> kFrameStart{0x00, 0x00, 0xFF};

constexpr std::size_t kLenAt = 9;
constexpr std::size_t kLcsAt = 10;
constexpr std::size_t kTfiAt = 11;
constexpr std::size_t kCommandAt = 12;
constexpr std::size_t kTargetCountAt = 13;
constexpr std::size_t kTargetNumberAt = 14;
constexpr std::size_t kUidLengthAt = 18;
constexpr std::size_t kUidAt = 19;
constexpr std::size_t kDcsAt = 23;
constexpr std::size_t kPostambleAt = 24;

constexpr std::uint8_t kTfiFromReader = 0xD5;
constexpr std::uint8_t kInListPassiveTargetAnswer = 0x4B;
constexpr std::uint8_t kOneTargetLen = 0x0C;  // TFI, code, NbTg, Tg, 2+1, length, 4 UID bytes
constexpr std::uint8_t kSecondTargetMinLen = 9;  // Tg, SENS_RES, SEL_RES, length, 4-byte UID
constexpr std::uint8_t kMaxTargets = 2;

bool wellFormed(std::span<const std::uint8_t, kAnswerLength> a) {
  if (!std::equal(kAck.begin(), kAck.end(), a.begin())) return false;
  if (!std::equal(kFrameStart.begin(), kFrameStart.end(), a.begin() + kAck.size())) return false;
  const std::uint8_t len = a[kLenAt];
  if (static_cast<std::uint8_t>(len + a[kLcsAt]) != 0) return false;
  if (a[kTfiAt] != kTfiFromReader || a[kCommandAt] != kInListPassiveTargetAnswer) return false;
  const std::uint8_t targets = a[kTargetCountAt];
  if (targets < 1 || targets > kMaxTargets) return false;
  if (a[kTargetNumberAt] != 1 || a[kUidLengthAt] != 4) return false;
  if (len < kOneTargetLen) return false;
  if (targets == 2 && len < kOneTargetLen + kSecondTargetMinLen) return false;
  if (len == kOneTargetLen) {
    // The whole frame is in view: TFI through DCS must sum to 0, and the postamble follow.
    const auto sum = std::accumulate(a.begin() + kTfiAt, a.begin() + kDcsAt + 1, 0u);
    if ((sum & 0xFFu) != 0 || a[kPostambleAt] != 0x00) return false;
  }
  return true;
}

}  // namespace

std::optional<Answer> decodeAnswer(std::span<const std::uint8_t, kAnswerLength> answer) {
  if (!wellFormed(answer)) return std::nullopt;

  const auto uid = answer.subspan<kUidAt, 4>();
  Answer result;
  for (std::size_t i = 0; i < uid.size(); ++i) {
    const std::string hex = ByteToHex(uid[i]);
    result.UidHex += hex;
    if (i > 0) result.UidDisplayText += ' ';
    result.UidDisplayText += hex;
  }
  result.ChipNumber = static_cast<std::uint32_t>(uid[0]) |
                      static_cast<std::uint32_t>(uid[1]) << 8 |
                      static_cast<std::uint32_t>(uid[2]) << 16 |
                      static_cast<std::uint32_t>(uid[3]) << 24;
  result.ChipNumberText = std::to_string(result.ChipNumber);
  return result;
}

}  // namespace reader
