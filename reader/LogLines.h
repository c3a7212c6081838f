#pragma once
// The byte-log lines of the "Logging" page: a 14-character prefix, then " XX" per byte, so a line
// for n bytes is 14 + 3n characters long. No time stamp.
#include <cstdint>
#include <span>
#include <string>

namespace reader {

inline constexpr char kWritePrefix[] = "HEX write ... ";
inline constexpr char kReadPrefix[] = "HEX read  ... ";

// "HEX write ... " followed by the first `count` bytes of `buffer` (normally the device's
// WriteBuffer and the count the write reported). count <= 0 gives the prefix alone; a count
// beyond the buffer is cut to the buffer's size.
std::string FormatWriteLine(std::span<const std::uint8_t> buffer, int count);

// The same with the prefix "HEX read  ... " (two blanks after "read"), for the ReadBuffer.
std::string FormatReadLine(std::span<const std::uint8_t> buffer, int count);

}  // namespace reader
