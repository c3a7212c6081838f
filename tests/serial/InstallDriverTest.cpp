// Choosing the driver at start: the vendor library when it binds, else the kernel serial driver,
// with the line the log page shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"
#include "device/SerialDriver.h"
#include "tests/serial/PtyReader.h"

namespace {

using namespace device;

const std::filesystem::path kSimulator = CHIPREG_SIM_LIBRARY;

TEST(InstallDriver, BindsTheLibraryOrFallsBackToTheKernelSerialDriver) {
  serialtest::TempDir dir;
  serial::setSearchPaths({});
  UsbDevice.ShowErrors = false;

  const BoundDriver library = installDriver(DriverLibrary::load(kSimulator));
  EXPECT_EQ(library.kind, BoundDriver::Kind::Library);
  EXPECT_EQ(library.logLine, "Treiber: libftd2xx.so (" + kSimulator.string() + ")");
  EXPECT_TRUE(library.libraryError.empty());
  EXPECT_TRUE(driverInstalled());

  const BoundDriver kernel = installDriver(DriverLibrary::load(dir.path() / "libftd2xx.so"));
  EXPECT_EQ(kernel.kind, BoundDriver::Kind::KernelSerial);
  EXPECT_EQ(kernel.logLine, "Treiber: Linux-Seriell (/dev/serial/by-id, sonst /dev/ttyUSB*)");
  EXPECT_NE(kernel.libraryError.find("libftd2xx.so"), std::string::npos);

  // The operations now reach the kernel serial table (the library is unloaded by now): with no
  // adapter in the folders searched, the open finds nothing.
  serial::setSearchPaths({dir.path() / "by-id", dir.path() / "dev"});
  EXPECT_EQ(Open_USB_Device(), kFtDeviceNotFound);
  serialtest::PtyReader reader(dir.path() / "by-id", "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  EXPECT_EQ(Open_USB_Device(), kFtOk);
  EXPECT_EQ(Close_USB_Device(), kFtOk);

  serial::setSearchPaths({});
  clearDriver();
}

}  // namespace
