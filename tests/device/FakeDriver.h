#pragma once
// A recording stand-in for the adapter's driver, for tests of anything that calls the device
// operations. Its DriverTable functions write every call into fakeDriver().calls and answer
// from the scripted fields. One instance per process (the table holds plain function pointers).
//
//   device::fake::installFakeDriver();             // fresh script, table installed
//   device::fake::fakeDriver().statuses["FT_Read"] = device::kFtIoError;
//   ... call device::Read_USB_Device(25) ...
//   EXPECT_EQ(device::fake::fakeDriver().calls.back().function, "FT_Read");
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/DriverTable.h"

namespace device::fake {

struct Call {
  std::string function;               // "FT_Open", "FT_Purge", ... (the driver's names)
  FtHandle handle = nullptr;          // the handle passed (null for FT_Open)
  std::vector<std::uint64_t> args;    // the numeric arguments after the handle, in order;
                                      // FT_Open: device number; FT_Write/FT_Read: count asked
  std::vector<std::uint8_t> bytes;    // FT_Write: the bytes it was given to send
};

struct FakeDriver {
  std::vector<Call> calls;
  // Status each function returns, by driver name; absent means 0. Calls that fail still do
  // their work (deliver bytes, report counts) unless told otherwise below.
  std::map<std::string, FtStatus, std::less<>> statuses;
  FtHandle openedHandle = reinterpret_cast<FtHandle>(std::uintptr_t{0x5EED});  // FT_Open writes it
  std::uint32_t rxQueueCount = 0;  // FT_GetQueueStatus writes it
  // Bytes waiting to be read; FT_Read takes up to its count from the front.
  std::vector<std::uint8_t> pendingRead;
  // When set, FT_Write/FT_Read report this count instead of the real one.
  std::optional<std::uint32_t> reportedCount;
  // When true, FT_Write/FT_Read leave the caller's count variable untouched.
  bool leaveCountUntouched = false;

  FtStatus statusOf(const char* function) const;
};

// The instance the table's functions record into.
FakeDriver& fakeDriver();
// The ten recording functions.
DriverTable fakeDriverTable();
// Resets fakeDriver() to a fresh script and installs fakeDriverTable() with device::setDriver.
void installFakeDriver();
// Puts device::UsbDevice back to its process-start values, both buffers zeroed.
void resetUsbDevice();

}  // namespace device::fake
