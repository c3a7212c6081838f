#pragma once
// Hexadecimal text of single bytes. This is the tool's only hex formatter: the byte log, the UID
// text and the UID display all go through it, so they can never disagree on case or padding.
#include <string>

namespace reader {

// Two upper-case hex digits, high nibble first ("00", "0A", "FF"). Only the low 8 bits of
// `value` count, so 0x1FF gives "FF" and -1 gives "FF".
std::string ByteToHex(int value);

}  // namespace reader
