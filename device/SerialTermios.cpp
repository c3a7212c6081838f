/*
 * Translates the vendor driver's line settings into termios fields: a rate to a speed constant,
 * codes to the character-frame bits of c_cflag, and a raw 8N1 starting state for a fresh open.
 * None of these functions touches a descriptor.
 */
#include "device/SerialTermios.h"

#include <utility>

namespace device::serial {

std::optional<speed_t> termiosSpeed(std::uint32_t baudRate) {
  static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  // Exact match only, so rates such as 9601 find no entry and give none.
  for (const auto& [rate, speed] : kSpeeds)
    if (rate == baudRate) return speed;
  return std::nullopt;
}

// Codes as in the vendor's header: FT_BITS_7/8, FT_STOP_BITS_1/2 = 0/2, FT_PARITY_NONE, _ODD,
// _EVEN, _MARK, _SPACE = 0..4. Mark and space are stick parity (CMSPAR), which ftdi_sio
// supports.
bool setFrame(termios& t, std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) {
  // The frame is built in a local first, so a rejected code returns before t changes. For example,
  // codes 7, 2, 1 give CS7 | CSTOPB | PARENB | PARODD.
  tcflag_t frame = 0;
  switch (wordLength) {
    case 7: frame |= CS7; break;
    case 8: frame |= CS8; break;
    default: return false;
  }
  switch (stopBits) {
    case 0: break;
    case 2: frame |= CSTOPB; break;
    default: return false;
  }
  switch (parity) {
    case 0: break;
    case 1: frame |= PARENB | PARODD; break;
    case 2: frame |= PARENB; break;
    case 3: frame |= PARENB | CMSPAR | PARODD; break;
    case 4: frame |= PARENB | CMSPAR; break;
    default: return false;
  }
  // Only the five frame bits are replaced, and every other c_cflag bit stays as it was.
  t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | frame;
  return true;
}

void makeRaw(termios& t) {
  ::cfmakeraw(&t);
  // Clears the input-side software flow-control flags and, below, CRTSCTS, so no flow control of
  // either kind is left on.
  t.c_iflag &= ~(IXOFF | IXANY);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace device::serial
