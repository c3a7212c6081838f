// Binding the driver library at run time: a complete library, a missing file, a library lacking
// functions, and the search next to the executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "device/D2XXUnit.h"
#include "device/DriverLibrary.h"
#include "tests/device/FakeDriver.h"

namespace device {
namespace {

const std::filesystem::path kComplete = CHIPREG_COMPLETE_DOUBLE;
const std::filesystem::path kPartial = CHIPREG_PARTIAL_DOUBLE;
const std::filesystem::path kTestDir = CHIPREG_TEST_DIR;

TEST(DriverLibrary, BindsEachFunctionToItsSlot) {
  const DriverLibrary lib = DriverLibrary::load(kComplete);
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_TRUE(lib.error().empty());
  const DriverTable& t = lib.table();
  ASSERT_TRUE(t.complete());

  FtHandle handle = nullptr;
  std::uint32_t count = 0;
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(t.open(0, &handle), 0u);
  EXPECT_EQ(handle, reinterpret_cast<FtHandle>(std::uintptr_t{0xD00D}));
  EXPECT_EQ(t.close(handle), 101u);
  EXPECT_EQ(t.resetDevice(handle), 102u);
  EXPECT_EQ(t.purge(handle, kPurgeRx), 104u);
  EXPECT_EQ(t.setBaudRate(handle, 115200), 106u);
  EXPECT_EQ(t.setDataCharacteristics(handle, 8, 0, 0), 107u);
  EXPECT_EQ(t.setTimeouts(handle, 300, 300), 108u);
  EXPECT_EQ(t.getQueueStatus(handle, &count), 109u);
  EXPECT_EQ(t.write(handle, buffer, 2, &count), 110u);
  EXPECT_EQ(t.read(handle, buffer, 3, &count), 111u);
  EXPECT_EQ(buffer[2], 0xAB);
}

TEST(DriverLibrary, DrivesTheDeviceOperations) {
  DriverLibrary lib = DriverLibrary::load(kComplete);
  ASSERT_TRUE(lib.ok()) << lib.error();
  fake::resetUsbDevice();
  UsbDevice.ShowErrors = false;
  ASSERT_TRUE(setDriver(lib.table()));

  EXPECT_EQ(Open_USB_Device(), 0);
  EXPECT_EQ(UsbDevice.Handle, reinterpret_cast<FtHandle>(std::uintptr_t{0xD00D}));
  EXPECT_EQ(Purge_USB_Device_TX(), 105);
  EXPECT_EQ(Read_USB_Device(25), 25);
  EXPECT_EQ(UsbDevice.LastStatus, 111);
  EXPECT_EQ(UsbDevice.ReadBuffer[24], 0xAB);
  clearDriver();
}

TEST(DriverLibrary, MissingFileIsAMessage) {
  const std::filesystem::path missing = kTestDir / "no-such-driver.so";
  const DriverLibrary lib = DriverLibrary::load(missing);
  EXPECT_FALSE(lib.ok());
  EXPECT_FALSE(lib.table().complete());
  EXPECT_NE(lib.error().find(missing.filename().string()), std::string::npos) << lib.error();
  EXPECT_EQ(lib.error().find('\n'), std::string::npos) << "one line for the log page";
}

TEST(DriverLibrary, MissingFunctionsAreNamed) {
  const DriverLibrary lib = DriverLibrary::load(kPartial);
  EXPECT_FALSE(lib.ok());
  EXPECT_EQ(lib.table().open, nullptr) << "nothing half-bound";
  EXPECT_NE(lib.error().find(kPartial.filename().string()), std::string::npos) << lib.error();
  EXPECT_NE(lib.error().find("FT_Write, FT_Read"), std::string::npos) << lib.error();
  EXPECT_EQ(lib.error().find("FT_Open"), std::string::npos) << lib.error();
}

TEST(DriverLibrary, LooksNextToTheExecutableFirst) {
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(executableDirectory(), kTestDir, ec)) << ec.message();

  const DriverLibrary lib = DriverLibrary::loadDefault();
  ASSERT_TRUE(lib.ok()) << lib.error();
  EXPECT_TRUE(std::filesystem::equivalent(lib.path(), kComplete, ec)) << lib.path();
}

TEST(DriverLibrary, MovingHandsOverOwnership) {
  DriverLibrary first = DriverLibrary::load(kComplete);
  ASSERT_TRUE(first.ok());
  DriverLibrary second = std::move(first);
  EXPECT_TRUE(second.ok());
  EXPECT_TRUE(second.table().complete());
  FtHandle handle = nullptr;
  EXPECT_EQ(second.table().open(0, &handle), 0u) << "still loaded after the move";

  second = DriverLibrary::load(kPartial);
  EXPECT_FALSE(second.ok());
  EXPECT_FALSE(second.table().complete());
}

}  // namespace
}  // namespace device
