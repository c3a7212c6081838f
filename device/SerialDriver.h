#pragma once
// The ten driver functions carried out on the kernel's own serial driver instead of the vendor
// library: on Linux an FT232 appears as a tty (/dev/ttyUSB<n>) through ftdi_sio, and the table
// here drives that tty with termios. Installed by installDriver() when the vendor library cannot
// be bound. Where there is no such driver (Windows), kernelDriverTable() is null.
//
// How each function maps (statuses in the vendor's numbering, so log lines and texts stay
// meaningful):
//   FT_Open(n)        the n-th entry of findAdapters(searchPaths()); none -> 2 (device not
//                     found). Opened read/write, no controlling tty, exclusive (TIOCEXCL), raw
//                     8N1 with the receiver on and modem lines ignored, both queues flushed,
//                     time-outs 0. An adapter already open here or held by another process
//                     (EBUSY) -> 3 (device not opened), as the vendor driver answers for a device
//                     in use; no permission and any other refusal -> 3 as well; the entry gone
//                     before it could be opened -> 2; out of file descriptors or memory -> 5.
//   FT_Close          closes the tty; the handle is invalid afterwards.
//   FT_ResetDevice    drops both queues (tcflush TCIOFLUSH); line settings stay.
//   FT_Purge          mask 1: received, unread bytes (TCIFLUSH); mask 2: unsent bytes (TCOFLUSH).
//   FT_SetBaudRate    the termios speeds 50 ... 4000000; any other rate -> 7 (invalid baud rate).
//   FT_SetDataCharacteristics  word length 7/8, stop bits 0 (one) / 2 (two), parity 0 none,
//                     1 odd, 2 even, 3 mark, 4 space; anything else -> 6 (invalid parameter).
//   FT_SetTimeouts    kept per handle; 0 = wait without limit (the vendor's default).
//   FT_GetQueueStatus bytes waiting (FIONREAD).
//   FT_Write          waits up to the write time-out until all bytes are taken; on time-out 0
//                     with the count taken.
//   FT_Read           waits up to the read time-out until `count` bytes are there; on time-out 0
//                     with the count that came.
// A handle never issued or already closed gets 1 (invalid handle). Once the adapter is gone (the
// tty hung up: unplugged), every call on its handle gets 4 (I/O error), with the bytes already
// moved reported; the tty itself is released at once, so the adapter can be opened again after
// replugging even before the lost handle is closed. Closing a lost handle is 0.
//
// The handles may be used from any thread, one thread per handle at a time.
#include <cstddef>
#include <string>

#include "device/DriverTable.h"
#include "device/SerialDiscovery.h"

namespace device::serial {

// The table on this platform, complete; null where there is no kernel serial driver.
const DriverTable* kernelDriverTable();

// Where FT_Open looks for adapters; applies to the next FT_Open.
void setSearchPaths(SearchPaths paths);
SearchPaths searchPaths();

// For the log page, e.g. "Linux-Seriell (/dev/serial/by-id, sonst /dev/ttyUSB*)".
std::string description();

// Handles issued and not yet closed, lost ones included.
std::size_t handleCount();

}  // namespace device::serial
