// The eleven device operations against the recording fake driver: what reaches the driver, what
// comes back, and which boxes appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "device/D2XXUnit.h"
#include "tests/device/FakeDriver.h"

namespace device {
namespace {

using fake::fakeDriver;

const FtHandle kOpenHandle = reinterpret_cast<FtHandle>(std::uintptr_t{0xA5A5});

// The record as the process finds it, taken while this file's statics are initialised: before
// main, so before any test (in any order) or fixture has touched it.
struct StartValues {
  FtHandle handle;
  std::int32_t deviceIndex;
  bool showErrors;
  std::int32_t lastStatus;
  std::uint32_t baudRate;
  std::uint8_t wordLength, stopBits, parity;
  std::uint32_t rxQueueCount;
  bool readBufferZero, writeBufferZero;
};
bool allZero(const auto& buffer) {
  return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; });
}
const StartValues kAtStart{UsbDevice.Handle,     UsbDevice.DeviceIndex,
                           UsbDevice.ShowErrors, UsbDevice.LastStatus,
                           UsbDevice.BaudRate,   UsbDevice.WordLength,
                           UsbDevice.StopBits,   UsbDevice.Parity,
                           UsbDevice.RxQueueCount,
                           allZero(UsbDevice.ReadBuffer), allZero(UsbDevice.WriteBuffer)};

// At process start nothing is open, error boxes are on (the window switches them off when it is
// created), no serial parameter is set yet, and both buffers are empty and of their full size.
TEST(UsbDeviceAtStart, HoldsItsStartValues) {
  EXPECT_EQ(kAtStart.handle, nullptr);
  EXPECT_EQ(kAtStart.deviceIndex, 0);
  EXPECT_TRUE(kAtStart.showErrors);
  EXPECT_EQ(kAtStart.lastStatus, 0);
  EXPECT_EQ(kAtStart.baudRate, 0u);
  EXPECT_EQ(kAtStart.wordLength, 0);
  EXPECT_EQ(kAtStart.stopBits, 0);
  EXPECT_EQ(kAtStart.parity, 0);
  EXPECT_EQ(kAtStart.rxQueueCount, 0u);
  EXPECT_TRUE(kAtStart.readBufferZero);
  EXPECT_TRUE(kAtStart.writeBufferZero);
  EXPECT_EQ(UsbDevice.ReadBuffer.size(), 1'048'576u);
  EXPECT_EQ(UsbDevice.WriteBuffer.size(), 32'768u);
}

class D2XXUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::resetUsbDevice();
    fake::installFakeDriver();
    setErrorBox([this](const std::string& message) { boxes.push_back(message); });
    // The values the main window sets at creation; errors shown so reports are visible.
    UsbDevice.Handle = kOpenHandle;
    UsbDevice.BaudRate = 115200;
    UsbDevice.WordLength = 8;
    UsbDevice.StopBits = 0;
    UsbDevice.Parity = 0;
  }
  void TearDown() override {
    setErrorBox(nullptr);
    clearDriver();
  }

  std::vector<std::string> boxes;
};

// Each status operation: one driver call with the handle and arguments in order; 0 comes back
// quietly; a failure comes back as the status and is reported under the operation's name.
TEST_F(D2XXUnitTest, StatusOperationsMakeOneCallAndReportUnderTheirName) {
  struct Row {
    const char* name;  // as given to Report_USB_Device_Error
    std::function<std::int32_t()> operation;
    const char* function;
    std::vector<std::uint64_t> args;
  };
  const Row rows[] = {
      {"FT_Open", Open_USB_Device, "FT_Open", {0}},
      {"FT_Close", Close_USB_Device, "FT_Close", {}},
      {"FT_ResetDevice", Reset_USB_Device, "FT_ResetDevice", {}},
      {"FT_Purge RX", Purge_USB_Device_RX, "FT_Purge", {kPurgeRx}},
      {"FT_Purge TX", Purge_USB_Device_TX, "FT_Purge", {kPurgeTx}},
      {"FT_SetBaudRate", Set_USB_Device_BaudRate, "FT_SetBaudRate", {115200}},
      {"FT_SetDataCharacteristics", Set_USB_Device_DataCharacteristics,
       "FT_SetDataCharacteristics", {8, 0, 0}},
      {"FT_SetTimeouts", [] { return Set_USB_Device_TimeOuts(300, 120); }, "FT_SetTimeouts",
       {300, 120}},
      {"FT_GetQueueStatus", Query_USB_Device_Queue, "FT_GetQueueStatus", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool isOpen = std::string(row.function) == "FT_Open";
    for (const FtStatus status : {kFtOk, kFtIoError}) {
      fakeDriver().calls.clear();
      fakeDriver().statuses[row.function] = status;
      UsbDevice.Handle = kOpenHandle;  // a successful open replaces it
      boxes.clear();

      EXPECT_EQ(row.operation(), static_cast<std::int32_t>(status));

      ASSERT_EQ(fakeDriver().calls.size(), 1u);
      const fake::Call& call = fakeDriver().calls[0];
      EXPECT_EQ(call.function, row.function);
      EXPECT_EQ(call.handle, isOpen ? nullptr : kOpenHandle);
      EXPECT_EQ(call.args, row.args);
      if (status == kFtOk) {
        EXPECT_TRUE(boxes.empty());
      } else {
        EXPECT_EQ(boxes, std::vector<std::string>{std::string(row.name) + " - General IO Error..."});
      }
    }
    fakeDriver().statuses.clear();
  }
}

TEST_F(D2XXUnitTest, OperationsUseTheRecordAsItIsAtTheCall) {
  UsbDevice.WordLength = 7;
  UsbDevice.StopBits = 2;
  UsbDevice.Parity = 1;
  Set_USB_Device_DataCharacteristics();
  EXPECT_EQ(fakeDriver().calls.back().args, (std::vector<std::uint64_t>{7, 2, 1}));

  fakeDriver().rxQueueCount = 9;
  Query_USB_Device_Queue();
  EXPECT_EQ(UsbDevice.RxQueueCount, 9u);

  // Open replaces the handle; close releases it but the record keeps it.
  UsbDevice.Handle = nullptr;
  ASSERT_EQ(Open_USB_Device(), 0);
  EXPECT_EQ(UsbDevice.Handle, fakeDriver().openedHandle);
  ASSERT_EQ(Close_USB_Device(), 0);
  EXPECT_EQ(fakeDriver().calls.back().handle, fakeDriver().openedHandle);
  EXPECT_EQ(UsbDevice.Handle, fakeDriver().openedHandle);
}

TEST_F(D2XXUnitTest, WriteSendsExactlyTheFirstCountBytes) {
  for (std::size_t i = 0; i < 64; ++i) UsbDevice.WriteBuffer[i] = static_cast<std::uint8_t>(i + 1);

  EXPECT_EQ(Write_USB_Device(24), 24);

  ASSERT_EQ(fakeDriver().calls.size(), 1u);
  const fake::Call& call = fakeDriver().calls[0];
  EXPECT_EQ(call.function, "FT_Write");
  EXPECT_EQ(call.handle, kOpenHandle);
  EXPECT_EQ(call.args, std::vector<std::uint64_t>{24});
  EXPECT_EQ(call.bytes, std::vector<std::uint8_t>(UsbDevice.WriteBuffer.begin(),
                                                  UsbDevice.WriteBuffer.begin() + 24));
  EXPECT_EQ(UsbDevice.LastStatus, 0);
}

TEST_F(D2XXUnitTest, ReadStoresFromTheFirstByteAndLeavesTheRest) {
  UsbDevice.ReadBuffer[3] = 0x77;
  fakeDriver().pendingRead = {0x10, 0x20, 0x30};

  EXPECT_EQ(Read_USB_Device(25), 3);  // time-out with fewer bytes: still status 0

  EXPECT_EQ(fakeDriver().calls.back().args, std::vector<std::uint64_t>{25});
  EXPECT_EQ(UsbDevice.ReadBuffer[0], 0x10);
  EXPECT_EQ(UsbDevice.ReadBuffer[2], 0x30);
  EXPECT_EQ(UsbDevice.ReadBuffer[3], 0x77) << "bytes beyond the read stay as they were";
  EXPECT_EQ(UsbDevice.LastStatus, 0);
  EXPECT_TRUE(boxes.empty());
}

// A failed transfer hands back only its count; the status waits in LastStatus until the next
// transfer, whatever the status operations do in between.
TEST_F(D2XXUnitTest, TransferStatusLivesInLastStatus) {
  fakeDriver().statuses["FT_Write"] = kFtIoError;
  fakeDriver().reportedCount = 3;
  EXPECT_EQ(Write_USB_Device(11), 3);
  EXPECT_EQ(UsbDevice.LastStatus, 4);
  EXPECT_EQ(boxes, std::vector<std::string>{"FT_Write - General IO Error..."});

  fakeDriver().statuses["FT_Purge"] = kFtInvalidHandle;
  EXPECT_EQ(Purge_USB_Device_RX(), 1);
  EXPECT_EQ(UsbDevice.LastStatus, 4);

  fakeDriver().reportedCount.reset();
  fakeDriver().pendingRead.assign(25, 0xEE);
  EXPECT_EQ(Read_USB_Device(25), 25);
  EXPECT_EQ(UsbDevice.LastStatus, 0);
}

// Counts handed to the driver stay inside the buffers; counts handed back stay inside what was
// asked for, and are 0 when a failing driver reports none.
TEST_F(D2XXUnitTest, TransferCountsStayInRange) {
  constexpr auto kNone = std::nullopt;
  struct Row {
    const char* name;
    bool write;
    std::int32_t count;
    FtStatus status;
    std::optional<std::uint32_t> reported;  // what the driver claims; nullopt: leaves it alone
    std::uint64_t asked;                    // count that reaches the driver
    std::int32_t result;
  };
  const Row rows[] = {
      {"write, negative count", true, -5, kFtOk, 0u, 0, 0},
      {"write, past the buffer", true, 40'000, kFtOk, 32'768u, 32'768, 32'768},
      {"read, past the buffer", false, 2'000'000, kFtOk, 0u, 1'048'576, 0},
      {"read, driver claims more than asked", false, 25, kFtOk, 30u, 25, 25},
      {"read fails and reports no count", false, 25, kFtIoError, kNone, 25, 0},
      {"write fails and reports no count", true, 9, kFtOtherError, kNone, 9, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::installFakeDriver();
    fakeDriver().statuses[row.write ? "FT_Write" : "FT_Read"] = row.status;
    fakeDriver().reportedCount = row.reported;
    fakeDriver().leaveCountUntouched = !row.reported.has_value();

    const std::int32_t result = row.write ? Write_USB_Device(row.count) : Read_USB_Device(row.count);

    EXPECT_EQ(result, row.result);
    ASSERT_EQ(fakeDriver().calls.size(), 1u);
    EXPECT_EQ(fakeDriver().calls[0].args, std::vector<std::uint64_t>{row.asked});
    EXPECT_EQ(UsbDevice.LastStatus, static_cast<std::int32_t>(row.status));
  }
}

TEST_F(D2XXUnitTest, ReportTextsByStatus) {
  struct Row {
    const char* name;
    std::int32_t status;
    std::optional<std::string> box;  // nullopt: no box at all
  };
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const Row rows[] = {
      {"FT_Open", 0, std::nullopt},
      {"FT_Close", 1, "FT_Close - Invalid Handle..."},
      {"FT_Open", 2, "FT_Open - Device Not Found...."},
      {"FT_Open", 3, "FT_Open - Device Not Opened..."},
      {"FT_GetQueueStatus", 4, "FT_GetQueueStatus - General IO Error..."},
      {"FT_Read", 5, "FT_Read - Insufficient Resources..."},
      {"FT_SetTimeouts", 6, "FT_SetTimeouts - Invalid Parameter ..."},
      {"FT_SetBaudRate", 7, "FT_SetBaudRate - Invalid baud rate ..."},
      {"FT_ResetDevice", 8, "FT_ResetDevice Device not opened for erase  ..."},
      {"FT_Write", 9, "FT_Write Device not opened for write ..."},
      {"FT_Write", 10, "FT_Write - Failed to write ..."},
      {"FT_Read", 11, "FT_Read - EEPROM read Failed ..."},
      {"FT_Read", 12, "FT_Read - EEPROM write failed ..."},
      {"FT_Read", 13, "FT_Read - EEPROM erase failed ..."},
      {"FT_Read", 14, "FT_Read - EEPROM not present ..."},
      {"FT_Read", 15, "FT_Read - EEPROM not programmed ..."},
      {"FT_Purge TX", 16, "FT_Purge TX - invalid Arguments ..."},
      {"FT_Purge RX", 17, "FT_Purge RX - other error  ..."},
      {"FT_Open", 18, ""},
      {"FT_Open", 19, ""},
      {"FT_Open", -1, ""},
      {"FT_Open", kMin, ""},
  };
  for (const bool showErrors : {true, false}) {
    UsbDevice.ShowErrors = showErrors;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " status " + std::to_string(row.status) +
                   (showErrors ? " shown" : " hidden"));
      boxes.clear();
      Report_USB_Device_Error(row.name, row.status);
      if (showErrors && row.box) {
        EXPECT_EQ(boxes, std::vector<std::string>{*row.box});
      } else {
        EXPECT_TRUE(boxes.empty());
      }
    }
  }
}

// The driver's unsigned status is taken as signed: 0xFFFFFFFF is -1, with an empty box.
TEST_F(D2XXUnitTest, StatusesAreSigned) {
  fakeDriver().statuses["FT_Open"] = 0xFFFFFFFFu;
  EXPECT_EQ(Open_USB_Device(), -1);
  EXPECT_EQ(boxes, std::vector<std::string>{""});

  fakeDriver().statuses["FT_Read"] = 0x80000000u;
  Read_USB_Device(25);
  EXPECT_EQ(UsbDevice.LastStatus, std::numeric_limits<std::int32_t>::min());
}

TEST_F(D2XXUnitTest, WithoutADriverEveryOperationFailsCleanly) {
  clearDriver();
  EXPECT_FALSE(driverInstalled());

  EXPECT_EQ(Open_USB_Device(), static_cast<std::int32_t>(kFtDeviceNotFound));
  for (const auto& operation :
       std::vector<std::function<std::int32_t()>>{
           Close_USB_Device, Reset_USB_Device, Purge_USB_Device_RX, Purge_USB_Device_TX,
           Set_USB_Device_BaudRate, Set_USB_Device_DataCharacteristics,
           [] { return Set_USB_Device_TimeOuts(300, 300); }, Query_USB_Device_Queue}) {
    EXPECT_EQ(operation(), static_cast<std::int32_t>(kFtInvalidHandle));
  }
  EXPECT_EQ(Write_USB_Device(24), 0);
  EXPECT_EQ(Read_USB_Device(25), 0);
  EXPECT_EQ(UsbDevice.LastStatus, static_cast<std::int32_t>(kFtInvalidHandle));
  EXPECT_EQ(boxes.front(), "FT_Open - Device Not Found....");
  EXPECT_EQ(boxes.back(), "FT_Read - Invalid Handle...");
  EXPECT_EQ(UsbDevice.Handle, kOpenHandle);
}

TEST_F(D2XXUnitTest, AnIncompleteTableIsNotInstalled) {
  DriverTable partial = fake::fakeDriverTable();
  partial.read = nullptr;
  EXPECT_FALSE(setDriver(partial));
  EXPECT_FALSE(driverInstalled());
  EXPECT_EQ(Read_USB_Device(25), 0);
  EXPECT_EQ(Write_USB_Device(5), 0);
  EXPECT_TRUE(fakeDriver().calls.empty()) << "the earlier table is gone too";
}

}  // namespace
}  // namespace device
