// libftd2xx.so as the tool uses it: loaded by file name through the driver loader, then one
// connect and one poll through the device operations. The simulator inside the library runs on
// the real clock, so the reads below block (briefly) until the reader's bytes have arrived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"

namespace {

#if defined(_WIN32)
void setScriptVariable(const char* path) { _putenv_s("PN532SIM_SCRIPT", path); }
#else
void setScriptVariable(const char* path) { setenv("PN532SIM_SCRIPT", path, 1); }
#endif

std::string bytesAt(const std::uint8_t* data, std::size_t count) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

std::int32_t send(std::initializer_list<std::uint8_t> frame) {
  std::copy(frame.begin(), frame.end(), device::UsbDevice.WriteBuffer.begin());
  return device::Write_USB_Device(static_cast<std::int32_t>(frame.size()));
}

TEST(SimulatorLibrary, ReadsACardThroughTheToolsDriverBinding) {
  setScriptVariable(SIM_SCRIPT_PATH);  // read by the library when it is loaded
  device::DriverLibrary library = device::DriverLibrary::load(SIM_LIBRARY_PATH);
  ASSERT_TRUE(library.ok()) << library.error();
  ASSERT_TRUE(device::setDriver(library.table()));

  auto& usb = device::UsbDevice;
  usb.ShowErrors = false;
  usb.BaudRate = 115200;
  usb.WordLength = 8;
  usb.StopBits = 0;
  usb.Parity = 0;
  ASSERT_EQ(device::Open_USB_Device(), 0);
  EXPECT_EQ(device::Set_USB_Device_BaudRate(), 0);
  EXPECT_EQ(device::Set_USB_Device_DataCharacteristics(), 0);
  EXPECT_EQ(device::Reset_USB_Device(), 0);
  EXPECT_EQ(device::Set_USB_Device_TimeOuts(300, 300), 0);

  EXPECT_EQ(send({0x55, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0xFF, 0x03, 0xFD, 0xD4, 0x14, 0x01, 0x17, 0x01}),
            24);
  ASSERT_EQ(device::Read_USB_Device(15), 15);
  EXPECT_EQ(bytesAt(usb.ReadBuffer.data(), 15), "00 00 FF 00 FF 00 00 00 FF 02 FE D5 15 16 00");

  EXPECT_EQ(send({0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x4A, 0x02, 0x00, 0xE0, 0x00}), 11);
  ASSERT_EQ(device::Read_USB_Device(25), 25);
  EXPECT_EQ(usb.LastStatus, 0);
  EXPECT_EQ(bytesAt(usb.ReadBuffer.data() + 19, 5), "04 A1 B2 C3 B4");
  EXPECT_EQ(device::Query_USB_Device_Queue(), 0);
  EXPECT_EQ(usb.RxQueueCount, 0u);

  EXPECT_EQ(device::Close_USB_Device(), 0);
  EXPECT_EQ(device::Query_USB_Device_Queue(), 1);  // the closed handle
  device::clearDriver();
}

}  // namespace
