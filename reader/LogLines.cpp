#include "reader/LogLines.h"

#include <algorithm>
#include <string_view>

#include "reader/DSSPI.h"

namespace reader {
namespace {

std::string formatLine(std::string_view prefix, std::span<const std::uint8_t> buffer, int count) {
  // A count larger than the buffer can only come from a misbehaving driver; listing what is
  // really there beats reading past the end.
  const std::size_t n =
      count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), buffer.size());
  std::string line;
  line.reserve(prefix.size() + 3 * n);
  line.append(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    line.push_back(' ');
    line.append(ByteToHex(buffer[i]));
  }
  return line;
}

}  // namespace

std::string FormatWriteLine(std::span<const std::uint8_t> buffer, int count) {
  return formatLine(kWritePrefix, buffer, count);
}

std::string FormatReadLine(std::span<const std::uint8_t> buffer, int count) {
  return formatLine(kReadPrefix, buffer, count);
}

}  // namespace reader
