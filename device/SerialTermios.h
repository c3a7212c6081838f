#pragma once
// The vendor driver's line settings in termios terms, for the kernel serial driver table
// (POSIX only). Pure functions over a termios record; applying it is the caller's business.
#include <termios.h>

#include <cstdint>
#include <optional>

namespace device::serial {

// The termios speed constant for `baudRate` bits per second: the standard rates 50 to 4000000;
// none for any other rate (the vendor driver's "invalid baud rate").
std::optional<speed_t> termiosSpeed(std::uint32_t baudRate);

// Sets the character frame in t.c_cflag (CSIZE, CSTOPB, PARENB, PARODD, CMSPAR) from the vendor
// driver's codes: word length 7 or 8; stop bits 0 = one, 2 = two; parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space. Other codes (1.5 stop bits among them) have no termios equivalent:
// false, and t is left as it was.
bool setFrame(termios& t, std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity);

// Raw 8N1 with the receiver on, modem control lines ignored and no flow control of either kind:
// the state the vendor driver opens an adapter in. The speed is left as it is. VMIN 1 and
// VTIME 0, so that on a non-blocking descriptor a read with nothing to read fails with EAGAIN
// and a read of 0 bytes can only mean the tty hung up.
void makeRaw(termios& t);

}  // namespace device::serial
