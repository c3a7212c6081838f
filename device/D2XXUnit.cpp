#include "device/D2XXUnit.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace device {

UsbDeviceRecord UsbDevice;

namespace {

DriverTable gDriver;
bool gDriverInstalled = false;
ErrorBox gErrorBox;

// Texts appended to the operation name, statuses 1 to 17 (the driver's older numbering, which
// ends at 17). Kept exactly, irregular capitals, dots and double blanks included: users and
// support notes match on them.
constexpr std::string_view kStatusTexts[] = {
    " - Invalid Handle...",            // 1
    " - Device Not Found....",         // 2
    " - Device Not Opened...",         // 3
    " - General IO Error...",          // 4
    " - Insufficient Resources...",    // 5
    " - Invalid Parameter ...",        // 6
    " - Invalid baud rate ...",        // 7
    " Device not opened for erase  ...",  // 8
    " Device not opened for write ...",   // 9
    " - Failed to write ...",          // 10
    " - EEPROM read Failed ...",       // 11
    " - EEPROM write failed ...",      // 12
    " - EEPROM erase failed ...",      // 13
    " - EEPROM not present ...",       // 14
    " - EEPROM not programmed ...",    // 15
    " - invalid Arguments ...",        // 16
    " - other error  ...",             // 17
};

// The driver's unsigned status taken as the signed value the message table is chosen on.
std::int32_t asSigned(FtStatus status) { return static_cast<std::int32_t>(status); }

std::int32_t finish(std::string_view name, FtStatus status) {
  const std::int32_t result = asSigned(status);
  if (result != 0) Report_USB_Device_Error(name, result);
  return result;
}

// The transfers share everything but the buffer and the driver slot. The count is cut to the
// buffer before the call: a caller's slip must not let the driver run past a fixed array. The
// reported count is kept within what was asked for, and stays 0 when a failing driver wrote none.
std::int32_t transfer(std::string_view name, FtWriteFn call, std::uint8_t* buffer,
                      std::size_t bufferSize, std::int32_t count) {
  const auto asked = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(bufferSize)));
  std::uint32_t reported = 0;
  const FtStatus status =
      gDriverInstalled ? call(UsbDevice.Handle, buffer, asked, &reported) : kFtInvalidHandle;
  UsbDevice.LastStatus = asSigned(status);
  if (UsbDevice.LastStatus != 0) Report_USB_Device_Error(name, UsbDevice.LastStatus);
  return static_cast<std::int32_t>(std::min(reported, asked));
}

}  // namespace

bool setDriver(const DriverTable& table) {
  gDriverInstalled = table.complete();
  gDriver = gDriverInstalled ? table : DriverTable{};
  return gDriverInstalled;
}

void clearDriver() {
  gDriver = DriverTable{};
  gDriverInstalled = false;
}

bool driverInstalled() { return gDriverInstalled; }

void setErrorBox(ErrorBox box) { gErrorBox = std::move(box); }

std::int32_t Open_USB_Device() {
  return finish("FT_Open", gDriverInstalled
                               ? gDriver.open(UsbDevice.DeviceIndex, &UsbDevice.Handle)
                               : kFtDeviceNotFound);
}

std::int32_t Close_USB_Device() {
  return finish("FT_Close",
                gDriverInstalled ? gDriver.close(UsbDevice.Handle) : kFtInvalidHandle);
}

std::int32_t Reset_USB_Device() {
  return finish("FT_ResetDevice",
                gDriverInstalled ? gDriver.resetDevice(UsbDevice.Handle) : kFtInvalidHandle);
}

std::int32_t Purge_USB_Device_RX() {
  return finish("FT_Purge RX", gDriverInstalled ? gDriver.purge(UsbDevice.Handle, kPurgeRx)
                                                : kFtInvalidHandle);
}

std::int32_t Purge_USB_Device_TX() {
  return finish("FT_Purge TX", gDriverInstalled ? gDriver.purge(UsbDevice.Handle, kPurgeTx)
                                                : kFtInvalidHandle);
}

std::int32_t Set_USB_Device_BaudRate() {
  return finish("FT_SetBaudRate", gDriverInstalled
                                      ? gDriver.setBaudRate(UsbDevice.Handle, UsbDevice.BaudRate)
                                      : kFtInvalidHandle);
}

std::int32_t Set_USB_Device_DataCharacteristics() {
  return finish("FT_SetDataCharacteristics",
                gDriverInstalled
                    ? gDriver.setDataCharacteristics(UsbDevice.Handle, UsbDevice.WordLength,
                                                     UsbDevice.StopBits, UsbDevice.Parity)
                    : kFtInvalidHandle);
}

std::int32_t Set_USB_Device_TimeOuts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) {
  return finish("FT_SetTimeouts",
                gDriverInstalled
                    ? gDriver.setTimeouts(UsbDevice.Handle, readTimeoutMs, writeTimeoutMs)
                    : kFtInvalidHandle);
}

std::int32_t Query_USB_Device_Queue() {
  return finish("FT_GetQueueStatus",
                gDriverInstalled ? gDriver.getQueueStatus(UsbDevice.Handle, &UsbDevice.RxQueueCount)
                                 : kFtInvalidHandle);
}

std::int32_t Write_USB_Device(std::int32_t count) {
  return transfer("FT_Write", gDriver.write, UsbDevice.WriteBuffer.data(),
                  UsbDevice.WriteBuffer.size(), count);
}

std::int32_t Read_USB_Device(std::int32_t count) {
  return transfer("FT_Read", gDriver.read, UsbDevice.ReadBuffer.data(),
                  UsbDevice.ReadBuffer.size(), count);
}

void Report_USB_Device_Error(std::string_view name, std::int32_t status) {
  if (!UsbDevice.ShowErrors || status == 0) return;
  std::string message;
  if (status >= 1 && status <= static_cast<std::int32_t>(std::size(kStatusTexts))) {
    message.append(name);
    message.append(kStatusTexts[status - 1]);
  }
  if (gErrorBox) gErrorBox(message);
}

}  // namespace device
