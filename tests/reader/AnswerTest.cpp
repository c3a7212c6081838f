// Acceptance and decoding of 25-byte reads. Each row builds the byte stream the reader would
// deliver (with real checksums) and takes the first 25 bytes, as a 25-byte read does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "reader/Answer.h"

namespace reader {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) std::copy(p.begin(), p.end(), std::back_inserter(out));
  return out;
}

const Bytes kAck{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// A normal information frame around `body` (TFI and data), with LEN, LCS and DCS computed.
Bytes frame(const Bytes& body) {
  const auto len = static_cast<std::uint8_t>(body.size());
  const unsigned sum = std::accumulate(body.begin(), body.end(), 0u);
  Bytes out{0x00, 0x00, 0xFF, len, static_cast<std::uint8_t>(0x100 - len)};
  std::copy(body.begin(), body.end(), std::back_inserter(out));
  out.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  out.push_back(0x00);
  return out;
}

// TargetData of one 106 kbps type A target: Tg, SENS_RES, SEL_RES, NFCIDLength, NFCID1, ATS.
Bytes target(std::uint8_t tg, const Bytes& uid, const Bytes& sensRes = {0x00, 0x04},
             std::uint8_t selRes = 0x08, const Bytes& ats = {}) {
  return join({{tg}, sensRes, {selRes, static_cast<std::uint8_t>(uid.size())}, uid, ats});
}

// The answer frame to InListPassiveTarget listing `targets`.
Bytes listAnswer(std::initializer_list<Bytes> targets) {
  Bytes body{0xD5, 0x4B, static_cast<std::uint8_t>(targets.size())};
  for (const Bytes& t : targets) std::copy(t.begin(), t.end(), std::back_inserter(body));
  return frame(body);
}

Bytes oneCard(const Bytes& uid) { return join({kAck, listAnswer({target(1, uid)})}); }

std::array<std::uint8_t, kAnswerLength> first25(const Bytes& stream) {
  std::array<std::uint8_t, kAnswerLength> read{};
  std::copy_n(stream.begin(), std::min(stream.size(), read.size()), read.begin());
  return read;
}

struct Decoded {
  const char* uidHex;
  const char* display;
  std::uint32_t number;
  const char* numberText;
};

void expectDecoded(const std::optional<Answer>& got, const Decoded& want) {
  ASSERT_TRUE(got.has_value()) << "rejected";
  EXPECT_EQ(got->UidHex, want.uidHex);
  EXPECT_EQ(got->UidDisplayText, want.display);
  EXPECT_EQ(got->ChipNumber, want.number);
  EXPECT_EQ(got->ChipNumberText, want.numberText);
}

TEST(DecodeAnswer, OneCardWithFourByteUid) {
  struct Row {
    Bytes uid;
    Decoded want;
  };
  const Row rows[] = {
      {{0x01, 0x00, 0x00, 0x00}, {"01000000", "01 00 00 00", 1u, "1"}},
      {{0x04, 0xA1, 0xB2, 0xC3}, {"04A1B2C3", "04 A1 B2 C3", 3283263748u, "3283263748"}},
      {{0x00, 0x00, 0x00, 0x80}, {"00000080", "00 00 00 80", 2147483648u, "2147483648"}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {"FFFFFFFF", "FF FF FF FF", 4294967295u, "4294967295"}},
      {{0x00, 0x00, 0x00, 0x00}, {"00000000", "00 00 00 00", 0u, "0"}},
      {{0x0A, 0x0B, 0x0C, 0x0D}, {"0A0B0C0D", "0A 0B 0C 0D", 0x0D0C0B0Au, "218893066"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want.uidHex);
    const Bytes stream = oneCard(row.uid);
    ASSERT_EQ(stream.size(), kAnswerLength) << "one card fills the read exactly";
    expectDecoded(decodeAnswer(first25(stream)), row.want);
  }
}

// The old acceptance test (byte 23 != FF) threw away every card whose checksum happens to be FF.
TEST(DecodeAnswer, ChecksumFFIsAnOrdinaryCard) {
  const auto read = first25(oneCard({0x00, 0x00, 0x00, 0xCF}));
  ASSERT_EQ(read[23], 0xFF);
  expectDecoded(decodeAnswer(read), {"000000CF", "00 00 00 CF", 0xCF000000u, "3472883712"});
}

TEST(DecodeAnswer, LongerAnswersWithAFourByteFirstTargetAreAccepted) {
  const Bytes uid{0x08, 0x12, 0x34, 0x56};
  const Decoded want{"08123456", "08 12 34 56", 0x56341208u, "1446253064"};
  {
    SCOPED_TRACE("card with ATS");
    const Bytes ats{0x05, 0x78, 0x80, 0x70, 0x02};
    expectDecoded(decodeAnswer(first25(join(
                      {kAck, listAnswer({target(1, uid, {0x00, 0x04}, 0x20, ats)})}))),
                  want);
  }
  {
    SCOPED_TRACE("two targets");
    expectDecoded(decodeAnswer(first25(join(
                      {kAck, listAnswer({target(1, uid), target(2, {0xAA, 0xBB, 0xCC, 0xDD})})}))),
                  want);
  }
}

TEST(DecodeAnswer, MisalignedAndForeignReadsAreRejected) {
  const Bytes sevenByteAnswer =
      listAnswer({target(1, {0x04, 0x7B, 0xCB, 0x51, 0x96, 0x22, 0x80}, {0x00, 0x44}, 0x00)});
  const Bytes sevenByteRead = join({kAck, sevenByteAnswer});  // 28 bytes: 3 stay queued
  const Bytes tail(sevenByteRead.end() - 3, sevenByteRead.end());
  const Bytes firmwareAnswer = frame({0xD5, 0x03, 0x32, 0x01, 0x06, 0x07});
  const Bytes card = oneCard({0x04, 0xA1, 0xB2, 0xC3});

  struct Row {
    const char* name;
    Bytes stream;
  };
  const Row rows[] = {
      {"first 25 bytes of a 7-byte UID answer", sevenByteRead},
      {"7-byte tail, then a new ACK and answer", join({tail, card})},
      {"stale answer, then this poll's ACK", join({listAnswer({target(1, {1, 2, 3, 4})}), kAck})},
      {"noise byte in front", join({{0x7E}, card})},
      {"ACK, ACK, firmware answer", join({kAck, kAck, firmwareAnswer})},
      {"no card: NbTg 0, rest of buffer zero", join({kAck, frame({0xD5, 0x4B, 0x00}), Bytes(9, 0x00)})},
      {"all zero", Bytes(25, 0x00)},
      {"ISO 14443-4 card with 7-byte UID",
       join({kAck, listAnswer({target(1, {0x04, 0x73, 0x68, 0xA2, 0xC7, 0x22, 0x80}, {0x03, 0x44},
                                         0x20, {0x06, 0x75, 0x77, 0x81, 0x02, 0x80})})})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GE(row.stream.size(), kAnswerLength);
    EXPECT_FALSE(decodeAnswer(first25(row.stream)).has_value());
  }
  // The firmware answer is the read the old rule took for chip 117834034 (byte 23 is E8).
  EXPECT_EQ(first25(join({kAck, kAck, firmwareAnswer}))[23], 0xE8);
}

// Each field the decoder relies on, spoiled one at a time in an otherwise good read.
TEST(DecodeAnswer, EachCheckedFieldMatters) {
  struct Row {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  const Row rows[] = {
      {"ACK byte 3", 3, 0x01},       {"ACK byte 5", 5, 0x01},
      {"start code", 8, 0xFE},       {"LCS", 10, 0xF5},
      {"TFI from host", 11, 0xD4},   {"answer code", 12, 0x4A},
      {"NbTg 0", 13, 0x00},          {"NbTg 2 in a one-target frame", 13, 0x02},
      {"NbTg 3", 13, 0x03},          {"Tg 2", 14, 0x02},
      {"NFCIDLength 7", 18, 0x07},   {"DCS", 23, 0xB5},
      {"postamble", 24, 0x01},
  };
  const auto good = first25(oneCard({0x04, 0xA1, 0xB2, 0xC3}));
  ASSERT_TRUE(decodeAnswer(good).has_value());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = good;
    ASSERT_NE(read[row.at], row.value);
    read[row.at] = row.value;
    EXPECT_FALSE(decodeAnswer(read).has_value());
  }
  {
    SCOPED_TRACE("LEN too short for one target, LCS matching");
    auto read = good;
    read[9] = 0x0B;
    read[10] = 0xF5;
    EXPECT_FALSE(decodeAnswer(read).has_value());
  }
  {
    SCOPED_TRACE("two targets announced, LEN too short for the second");
    auto read = good;
    read[9] = 0x14;
    read[10] = 0xEC;
    read[13] = 0x02;
    EXPECT_FALSE(decodeAnswer(read).has_value());
  }
}

}  // namespace
}  // namespace reader
