#pragma once
// The seam to the adapter's driver: the ten D2XX functions the tool calls, as one table of
// function pointers filled once at start (by the library loader, or by a test fake).
//
// Types follow the vendor's C interface on both platforms: FT_STATUS, DWORD and ULONG are 32-bit
// unsigned, UCHAR 8-bit, FT_HANDLE pointer-sized. On x86-64 every calling convention is the
// same, so no WINAPI decoration is needed.
#include <cstdint>

namespace device {

using FtHandle = void*;
using FtStatus = std::uint32_t;

// Status values of the driver (vendor numbering).
enum : FtStatus {
  kFtOk = 0,
  kFtInvalidHandle = 1,
  kFtDeviceNotFound = 2,
  kFtDeviceNotOpened = 3,
  kFtIoError = 4,
  kFtInsufficientResources = 5,
  kFtInvalidParameter = 6,
  kFtInvalidBaudRate = 7,
  kFtInvalidArgs = 16,
  kFtOtherError = 17,
};

// Purge masks of FT_Purge.
inline constexpr std::uint32_t kPurgeRx = 1;
inline constexpr std::uint32_t kPurgeTx = 2;

extern "C" {
using FtOpenFn = FtStatus (*)(int deviceNumber, FtHandle* handle);
using FtCloseFn = FtStatus (*)(FtHandle handle);
using FtResetDeviceFn = FtStatus (*)(FtHandle handle);
using FtPurgeFn = FtStatus (*)(FtHandle handle, std::uint32_t mask);
using FtSetBaudRateFn = FtStatus (*)(FtHandle handle, std::uint32_t baudRate);
using FtSetDataCharacteristicsFn = FtStatus (*)(FtHandle handle, std::uint8_t wordLength,
                                                std::uint8_t stopBits, std::uint8_t parity);
using FtSetTimeoutsFn = FtStatus (*)(FtHandle handle, std::uint32_t readTimeoutMs,
                                     std::uint32_t writeTimeoutMs);
using FtGetQueueStatusFn = FtStatus (*)(FtHandle handle, std::uint32_t* rxBytes);
using FtWriteFn = FtStatus (*)(FtHandle handle, void* buffer, std::uint32_t bytesToWrite,
                               std::uint32_t* bytesWritten);
using FtReadFn = FtStatus (*)(FtHandle handle, void* buffer, std::uint32_t bytesToRead,
                              std::uint32_t* bytesReturned);
}

// One slot per driver function. Each slot's contract is what the device operations rely on:
struct DriverTable {
  // Opens device number `deviceNumber` of the driver's list; on 0 writes a handle valid for the
  // other nine functions.
  FtOpenFn open = nullptr;
  // Releases the handle.
  FtCloseFn close = nullptr;
  // Resets the open adapter; baud rate and data format stay.
  FtResetDeviceFn resetDevice = nullptr;
  // Mask kPurgeRx drops received unread bytes, kPurgeTx drops bytes not yet sent.
  FtPurgeFn purge = nullptr;
  // Bits per second for the transfers that follow.
  FtSetBaudRateFn setBaudRate = nullptr;
  // Word length (8), stop bits (0 = one), parity (0 = none), in that order.
  FtSetDataCharacteristicsFn setDataCharacteristics = nullptr;
  // Read and write time-outs in ms: a read returns after at most the read time-out with
  // whatever arrived, reporting the count.
  FtSetTimeoutsFn setTimeouts = nullptr;
  // 0 while the adapter is attached and open; non-zero once it is gone.
  FtGetQueueStatusFn getQueueStatus = nullptr;
  // Sends the first bytesToWrite bytes of buffer and reports how many went out.
  FtWriteFn write = nullptr;
  // Stores up to bytesToRead received bytes at the start of buffer and reports how many.
  FtReadFn read = nullptr;

  bool complete() const {
    return open && close && resetDevice && purge && setBaudRate && setDataCharacteristics &&
           setTimeouts && getQueueStatus && write && read;
  }
};

}  // namespace device
