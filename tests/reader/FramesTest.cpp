// Frames, hex text and log lines: the bytes the tool sends and the text it logs.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "reader/DSSPI.h"
#include "reader/Frames.h"
#include "reader/LogLines.h"

namespace reader {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toVector(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The value that makes the bytes sum to 0 mod 256 (LCS over LEN, DCS over TFI..data).
std::uint8_t complementOf(std::span<const std::uint8_t> bytes) {
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

TEST(ByteToHex, TwoUpperCaseDigitsOfTheLowByte) {
  struct Row {
    int value;
    const char* text;
  };
  for (const Row& row : {Row{0x00, "00"}, Row{0x0A, "0A"}, Row{0x10, "10"}, Row{0xA5, "A5"},
                         Row{0xFF, "FF"}, Row{0x1FF, "FF"}, Row{0x100, "00"}, Row{-1, "FF"}}) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(ByteToHex(row.value), row.text);
  }
}

TEST(Frames, BytesAsSent) {
  struct Row {
    const char* name;
    std::span<const std::uint8_t> frame;
    Bytes bytes;
  };
  const Row rows[] = {
      {"SAMConfiguration", SamConfigurationFrame,
       {0x55, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xFF, 0x03, 0xFD, 0xD4, 0x14, 0x01, 0x17, 0x01}},
      {"InListPassiveTarget", InListPassiveTargetFrame,
       {0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x4A, 0x02, 0x00, 0xE0, 0x00}},
      {"GetFirmwareVersion", GetFirmwareVersionFrame,
       {0x00, 0x00, 0xFF, 0x02, 0xFE, 0xD4, 0x02, 0x28, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(toVector(row.frame), row.bytes);
  }
  // The three views cover the one table back to back.
  EXPECT_EQ(SamConfigurationFrame.data(), FrameTable.data());
  EXPECT_EQ(InListPassiveTargetFrame.data(), FrameTable.data() + 24);
  EXPECT_EQ(GetFirmwareVersionFrame.data(), FrameTable.data() + 35);
}

TEST(Frames, ChecksumsFollowTheFrameFormatExceptTheFirmwareQuery) {
  struct Row {
    const char* name;
    std::span<const std::uint8_t> frame;  // from the preamble on
    bool dcsCorrect;
  };
  const Row rows[] = {
      {"SAMConfiguration", SamConfigurationFrame.subspan(14), true},
      {"InListPassiveTarget", InListPassiveTargetFrame, true},
      {"GetFirmwareVersion", GetFirmwareVersionFrame, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto f = row.frame;
    EXPECT_EQ(toVector(f.subspan(0, 3)), (Bytes{0x00, 0x00, 0xFF}));
    const std::uint8_t len = f[3];
    EXPECT_EQ(f[4], complementOf(f.subspan(3, 1))) << "LCS";
    ASSERT_EQ(f.size(), 5u + len + 2u) << "LEN counts TFI to the last data byte";
    const std::uint8_t dcs = f[5 + len];
    EXPECT_EQ(dcs == complementOf(f.subspan(5, len)), row.dcsCorrect) << "DCS";
  }
  // The firmware query's checksum byte is 28 where the rule gives 2A.
  EXPECT_EQ(complementOf(GetFirmwareVersionFrame.subspan(5, 2)), 0x2A);
  EXPECT_EQ(SamConfigurationFrame.back(), 0x01) << "postamble position";
}

TEST(LogLines, PrefixThenOneBlankAndTwoDigitsPerByte) {
  const Bytes readBytes{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x0C, 0xF4, 0xD5, 0x4B,
                        0x01, 0x01, 0x00, 0x04, 0x08, 0x04, 0x04, 0xA1, 0xB2, 0xC3, 0xB4, 0x00,
                        0x77 /* beyond the count */};
  struct Row {
    const char* name;
    std::string line;
    std::string expected;
  };
  const Row rows[] = {
      {"write, count 0", FormatWriteLine(GetFirmwareVersionFrame, 0), "HEX write ... "},
      {"read, count 0", FormatReadLine(readBytes, 0), "HEX read  ... "},
      {"write, negative count", FormatWriteLine(GetFirmwareVersionFrame, -3), "HEX write ... "},
      {"write, firmware query", FormatWriteLine(GetFirmwareVersionFrame, 9),
       "HEX write ...  00 00 FF 02 FE D4 02 28 00"},
      {"write, first bytes only", FormatWriteLine(SamConfigurationFrame, 3),
       "HEX write ...  55 55 00"},
      {"read, 25 bytes of 26", FormatReadLine(readBytes, 25),
       "HEX read  ...  00 00 FF 00 FF 00 00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 04 A1 B2 C3 B4 "
       "00"},
      {"write, count past the buffer", FormatWriteLine(GetFirmwareVersionFrame, 1000),
       "HEX write ...  00 00 FF 02 FE D4 02 28 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.line, row.expected);
  }
  EXPECT_EQ(FormatWriteLine(GetFirmwareVersionFrame, 9).size(), 41u);
  EXPECT_EQ(FormatReadLine(readBytes, 25).size(), 89u);
  EXPECT_EQ(FormatWriteLine(SamConfigurationFrame, 24).size(), 14u + 3u * 24u);
}

}  // namespace
}  // namespace reader
