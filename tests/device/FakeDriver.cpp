#include "tests/device/FakeDriver.h"

#include <algorithm>

#include "device/D2XXUnit.h"

namespace device::fake {
namespace {

FtStatus record(const char* function, FtHandle handle, std::vector<std::uint64_t> args,
                std::vector<std::uint8_t> bytes = {}) {
  FakeDriver& fake = fakeDriver();
  fake.calls.push_back(Call{function, handle, std::move(args), std::move(bytes)});
  return fake.statusOf(function);
}

void report(std::uint32_t* out, std::uint32_t actual) {
  const FakeDriver& fake = fakeDriver();
  if (!fake.leaveCountUntouched) *out = fake.reportedCount.value_or(actual);
}

extern "C" {

FtStatus fakeOpen(int deviceNumber, FtHandle* handle) {
  const FtStatus status = record("FT_Open", nullptr, {static_cast<std::uint64_t>(deviceNumber)});
  if (status == kFtOk) *handle = fakeDriver().openedHandle;
  return status;
}

FtStatus fakeClose(FtHandle handle) { return record("FT_Close", handle, {}); }

FtStatus fakeResetDevice(FtHandle handle) { return record("FT_ResetDevice", handle, {}); }

FtStatus fakePurge(FtHandle handle, std::uint32_t mask) {
  return record("FT_Purge", handle, {mask});
}

FtStatus fakeSetBaudRate(FtHandle handle, std::uint32_t baudRate) {
  return record("FT_SetBaudRate", handle, {baudRate});
}

FtStatus fakeSetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity) {
  return record("FT_SetDataCharacteristics", handle, {wordLength, stopBits, parity});
}

FtStatus fakeSetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) {
  return record("FT_SetTimeouts", handle, {readMs, writeMs});
}

FtStatus fakeGetQueueStatus(FtHandle handle, std::uint32_t* rxBytes) {
  const FtStatus status = record("FT_GetQueueStatus", handle, {});
  *rxBytes = fakeDriver().rxQueueCount;
  return status;
}

FtStatus fakeWrite(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* written) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const FtStatus status = record("FT_Write", handle, {count}, {bytes, bytes + count});
  report(written, count);
  return status;
}

FtStatus fakeRead(FtHandle handle, void* buffer, std::uint32_t count, std::uint32_t* received) {
  const FtStatus status = record("FT_Read", handle, {count});
  auto& pending = fakeDriver().pendingRead;
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, pending.size()));
  std::copy_n(pending.begin(), n, static_cast<std::uint8_t*>(buffer));
  pending.erase(pending.begin(), pending.begin() + n);
  report(received, n);
  return status;
}

}  // extern "C"

}  // namespace

FtStatus FakeDriver::statusOf(const char* function) const {
  const auto it = statuses.find(function);
  return it == statuses.end() ? kFtOk : it->second;
}

FakeDriver& fakeDriver() {
  static FakeDriver instance;
  return instance;
}

DriverTable fakeDriverTable() {
  DriverTable t;
  t.open = fakeOpen;
  t.close = fakeClose;
  t.resetDevice = fakeResetDevice;
  t.purge = fakePurge;
  t.setBaudRate = fakeSetBaudRate;
  t.setDataCharacteristics = fakeSetDataCharacteristics;
  t.setTimeouts = fakeSetTimeouts;
  t.getQueueStatus = fakeGetQueueStatus;
  t.write = fakeWrite;
  t.read = fakeRead;
  return t;
}

void installFakeDriver() {
  fakeDriver() = FakeDriver{};
  setDriver(fakeDriverTable());
}

void resetUsbDevice() {
  UsbDevice.Handle = nullptr;
  UsbDevice.DeviceIndex = 0;
  UsbDevice.ShowErrors = true;
  UsbDevice.LastStatus = 0;
  UsbDevice.BaudRate = 0;
  UsbDevice.WordLength = 0;
  UsbDevice.StopBits = 0;
  UsbDevice.Parity = 0;
  UsbDevice.RxQueueCount = 0;
  UsbDevice.ReadBuffer.fill(0);
  UsbDevice.WriteBuffer.fill(0);
}

}  // namespace device::fake
