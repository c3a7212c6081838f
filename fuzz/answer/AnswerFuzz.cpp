// A 25-byte read as the reader's answer. Whatever the bytes, decoding must not fail, and an
// accepted answer must carry the UID of bytes 19-22: the chip number is those bytes read
// little-endian, and every text shows the same four bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "reader/Answer.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "answer_fuzz: %s\n", what);
  std::abort();
}

std::string hexOf(std::uint8_t b) {
  static const char* kDigits = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < reader::kAnswerLength) return 0;
  std::array<std::uint8_t, reader::kAnswerLength> read{};
  std::copy(data, data + reader::kAnswerLength, read.begin());

  const auto answer = reader::decodeAnswer(std::span<const std::uint8_t, reader::kAnswerLength>(read));
  if (!answer) return 0;

  const std::uint32_t expected = static_cast<std::uint32_t>(read[19]) | static_cast<std::uint32_t>(read[20]) << 8 |
                                 static_cast<std::uint32_t>(read[21]) << 16 | static_cast<std::uint32_t>(read[22]) << 24;
  check(answer->ChipNumber == expected, "chip number is not bytes 19-22 little-endian");
  check(answer->ChipNumberText == std::to_string(expected), "chip number text is not its unsigned decimal");
  const std::string hex = hexOf(read[19]) + hexOf(read[20]) + hexOf(read[21]) + hexOf(read[22]);
  check(answer->UidHex == hex, "UidHex is not bytes 19-22 in wire order");
  const std::string display =
      hexOf(read[19]) + " " + hexOf(read[20]) + " " + hexOf(read[21]) + " " + hexOf(read[22]);
  check(answer->UidDisplayText == display, "display text is not bytes 19-22 in groups");
  return 0;
}
