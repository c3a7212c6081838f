// Transfers and quiet failures allocate nothing: the buffers are fixed and a report builds its
// text only when a box is shown. Counted with a replaced global operator new (this executable
// only).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "device/D2XXUnit.h"

namespace {
long gAllocations = 0;
}

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace device {
namespace {

// A driver whose every call fails with status 4 after doing its work; no recording, so the
// driver side allocates nothing either.
DriverTable failingDriver() {
  DriverTable t;
  t.open = [](int, FtHandle* h) -> FtStatus { *h = nullptr; return kFtIoError; };
  t.close = [](FtHandle) -> FtStatus { return kFtIoError; };
  t.resetDevice = [](FtHandle) -> FtStatus { return kFtIoError; };
  t.purge = [](FtHandle, std::uint32_t) -> FtStatus { return kFtIoError; };
  t.setBaudRate = [](FtHandle, std::uint32_t) -> FtStatus { return kFtIoError; };
  t.setDataCharacteristics = [](FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) -> FtStatus {
    return kFtIoError;
  };
  t.setTimeouts = [](FtHandle, std::uint32_t, std::uint32_t) -> FtStatus { return kFtIoError; };
  t.getQueueStatus = [](FtHandle, std::uint32_t* n) -> FtStatus { *n = 0; return kFtIoError; };
  t.write = [](FtHandle, void*, std::uint32_t n, std::uint32_t* done) -> FtStatus {
    *done = n;
    return kFtIoError;
  };
  t.read = [](FtHandle, void*, std::uint32_t n, std::uint32_t* done) -> FtStatus {
    *done = n;
    return kFtIoError;
  };
  return t;
}

TEST(NoAllocation, FailingCallsWithBoxesOffAllocateNothing) {
  ASSERT_TRUE(setDriver(failingDriver()));
  UsbDevice.ShowErrors = false;
  setErrorBox([](const std::string&) { ADD_FAILURE() << "no box while ShowErrors is false"; });

  const long before = gAllocations;
  Open_USB_Device();
  Set_USB_Device_DataCharacteristics();  // longest name: beyond any short-string buffer
  Set_USB_Device_TimeOuts(300, 300);
  Query_USB_Device_Queue();
  Write_USB_Device(24);
  Read_USB_Device(25);
  const long after = gAllocations;

  EXPECT_EQ(after - before, 0);
  setErrorBox(nullptr);
  clearDriver();
}

}  // namespace
}  // namespace device
