#pragma once
// The three command frames the tool sends to the PN532 (HSU mode), stored back to back in one
// table and exposed as fixed-size views into it.
//
// Normal information frame (PN532 user manual, section 6.2.1):
//   00 | 00 FF | LEN | LCS | TFI | command, parameters | DCS | 00
//   LEN counts TFI + command + parameters; LEN + LCS = 0 (mod 256);
//   TFI + command + parameters + DCS = 0 (mod 256); TFI is D4 host -> PN532, D5 PN532 -> host.
//
// Two bytes deliberately depart from that format and are part of this tool's wire format:
// the SAMConfiguration frame ends in 01 where the postamble 00 belongs, and the
// GetFirmwareVersion frame carries 28 where its checksum would be 2A. The PN532 most likely drops
// a frame with a wrong checksum (not confirmed on hardware); with 2A an empty reader would answer
// with its firmware version, and ACK + ACK + that answer is exactly 25 bytes. Keep both as they are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reader {

inline constexpr std::size_t kSamConfigurationLength = 24;
inline constexpr std::size_t kInListPassiveTargetLength = 11;
inline constexpr std::size_t kGetFirmwareVersionLength = 9;

inline constexpr std::array<std::uint8_t, 44> FrameTable{
    // SamConfigurationFrame, bytes 0-23, sent once after each connect.
    0x55, 0x55,                                                        // wake-up lead-in
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // lead-in zero run
    0x00,        // preamble
    0x00, 0xFF,  // start code
    0x03,        // LEN: TFI, command, one parameter
    0xFD,        // LCS: 03 + FD = 0x100
    0xD4,        // TFI host -> PN532
    0x14,        // SAMConfiguration
    0x01,        // Mode: normal, no SAM (Timeout and IRQ left out)
    0x17,        // DCS: D4 + 14 + 01 + 17 = 0x100
    0x01,        // postamble position, sent as 01

    // InListPassiveTargetFrame, bytes 24-34, first frame of every poll.
    0x00,        // preamble
    0x00, 0xFF,  // start code
    0x04,        // LEN
    0xFC,        // LCS: 04 + FC = 0x100
    0xD4,        // TFI host -> PN532
    0x4A,        // InListPassiveTarget
    0x02,        // MaxTg: at most two targets
    0x00,        // BrTy: 106 kbps type A, no initiator data
    0xE0,        // DCS: D4 + 4A + 02 + 00 + E0 = 0x200
    0x00,        // postamble

    // GetFirmwareVersionFrame, bytes 35-43, second frame of every poll.
    0x00,        // preamble
    0x00, 0xFF,  // start code
    0x02,        // LEN
    0xFE,        // LCS: 02 + FE = 0x100
    0xD4,        // TFI host -> PN532
    0x02,        // GetFirmwareVersion, no parameters
    0x28,        // checksum position, sent as 28 (the sum rule gives 2A)
    0x00,        // postamble
};

inline constexpr std::span<const std::uint8_t, kSamConfigurationLength> SamConfigurationFrame =
    std::span<const std::uint8_t, 44>(FrameTable).subspan<0, kSamConfigurationLength>();
inline constexpr std::span<const std::uint8_t, kInListPassiveTargetLength>
    InListPassiveTargetFrame = std::span<const std::uint8_t, 44>(FrameTable)
                                   .subspan<kSamConfigurationLength, kInListPassiveTargetLength>();
inline constexpr std::span<const std::uint8_t, kGetFirmwareVersionLength> GetFirmwareVersionFrame =
    std::span<const std::uint8_t, 44>(FrameTable)
        .subspan<kSamConfigurationLength + kInListPassiveTargetLength,
                 kGetFirmwareVersionLength>();

static_assert(kSamConfigurationLength + kInListPassiveTargetLength + kGetFirmwareVersionLength ==
              FrameTable.size());

}  // namespace reader
