#pragma once
// Access to the USB serial adapter: the process-wide record UsbDevice, the eleven operations that
// each make exactly one call into the installed driver table, and the driver-status message box.
//
// Statuses are the driver's 32-bit values taken as signed; 0 is success. The nine status
// operations return them; the two transfers return the byte count and leave the status in
// UsbDevice.LastStatus. Every non-zero status goes to Report_USB_Device_Error, which shows a box
// only while UsbDevice.ShowErrors is true.
//
// Everything here runs on the user-interface thread; nothing locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/DriverTable.h"

namespace device {

inline constexpr std::size_t kReadBufferSize = 1'048'576;
inline constexpr std::size_t kWriteBufferSize = 32'768;

// The one record of the adapter. Fields in this order; the values are those at process start.
struct UsbDeviceRecord {
  FtHandle Handle = nullptr;     // written by Open_USB_Device, passed to every other call
  std::int32_t DeviceIndex = 0;  // device number given to the driver's open
  bool ShowErrors = true;        // switch of Report_USB_Device_Error
  std::int32_t LastStatus = 0;   // status of the last Write_USB_Device / Read_USB_Device
  std::uint32_t BaudRate = 0;    // sent by Set_USB_Device_BaudRate
  std::uint8_t WordLength = 0;   // driver code, 8 = eight data bits
  std::uint8_t StopBits = 0;     // driver code, 0 = one stop bit
  std::uint8_t Parity = 0;       // driver code, 0 = no parity
  std::uint32_t RxQueueCount = 0;  // written by Query_USB_Device_Queue; nobody reads it
  std::array<std::uint8_t, kReadBufferSize> ReadBuffer{};    // reads land from byte 0 on
  std::array<std::uint8_t, kWriteBufferSize> WriteBuffer{};  // writes send from byte 0 on
};

// Static storage for the whole process; never copied (it holds 1 MiB + 32 KiB).
extern UsbDeviceRecord UsbDevice;

// --- Driver installation ---------------------------------------------------------------------

// Installs the table every operation calls through. An incomplete table (a slot left null) is
// refused: the previous table is removed and false returned.
bool setDriver(const DriverTable& table);
// Removes the table. Without one, the operations make no call and fail: Open_USB_Device with
// kFtDeviceNotFound, the other ten with kFtInvalidHandle (transfers: count 0, status in
// LastStatus). The failure is reported like a driver failure.
void clearDriver();
bool driverInstalled();

// --- Error box ---------------------------------------------------------------------------------

// Shows one modal error message with an OK button and returns when it is closed.
using ErrorBox = std::function<void(const std::string& message)>;
// The window layer hands its box in; with none set, a report shows nothing.
void setErrorBox(ErrorBox box);

// --- The eleven operations -------------------------------------------------------------------

// FT_Open(DeviceIndex, &Handle). Overwrites Handle without closing an earlier one.
std::int32_t Open_USB_Device();
// FT_Close(Handle). Handle keeps its value.
std::int32_t Close_USB_Device();
// FT_ResetDevice(Handle).
std::int32_t Reset_USB_Device();
// FT_Purge(Handle, kPurgeRx): drops received, unread bytes.
std::int32_t Purge_USB_Device_RX();
// FT_Purge(Handle, kPurgeTx): drops bytes not yet sent.
std::int32_t Purge_USB_Device_TX();
// FT_SetBaudRate(Handle, BaudRate).
std::int32_t Set_USB_Device_BaudRate();
// FT_SetDataCharacteristics(Handle, WordLength, StopBits, Parity).
std::int32_t Set_USB_Device_DataCharacteristics();
// FT_SetTimeouts(Handle, read, write), milliseconds, read first.
std::int32_t Set_USB_Device_TimeOuts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs);
// FT_GetQueueStatus(Handle, &RxQueueCount). 0 while the adapter is there.
std::int32_t Query_USB_Device_Queue();

// FT_Write(Handle, WriteBuffer, count, &written): sends the first `count` bytes of WriteBuffer.
// Returns the count the driver reported, within 0..count; 0 when a failed call reported none.
// The status goes to LastStatus, not to the caller. A count outside 0..kWriteBufferSize is cut
// to that range before the call, so the driver never reads past the buffer.
std::int32_t Write_USB_Device(std::int32_t count);
// FT_Read(Handle, ReadBuffer, count, &received): stores up to `count` bytes from ReadBuffer's
// first byte on. Result and LastStatus as for Write_USB_Device; count is cut to
// 0..kReadBufferSize.
std::int32_t Read_USB_Device(std::int32_t count);

// Shows "<name><text of status>" while ShowErrors is true and status is not 0. Statuses 1..17
// have fixed English texts; any other status (18 and up, negative) shows an empty message.
// The text is only built when a box is shown.
void Report_USB_Device_Error(std::string_view name, std::int32_t status);

}  // namespace device
