#include "reader/DSSPI.h"

namespace reader {

std::string ByteToHex(int value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const unsigned byte = static_cast<unsigned>(value) & 0xFFu;
  return std::string{kDigits[byte >> 4], kDigits[byte & 0x0Fu]};
}

}  // namespace reader
