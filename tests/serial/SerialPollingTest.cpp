// The tool's device operations on the kernel serial driver table, against a PN532 model behind a
// pseudo-terminal: connect, a card, an empty reader, unplug and replug. Each test reads like the
// polling cycle's transcript, with the 150 ms pauses left out: a read ends as soon as its count
// has come, so nothing here waits on a fixed time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <span>

#include "device/D2XXUnit.h"
#include "device/SerialDriver.h"
#include "reader/Answer.h"
#include "reader/Frames.h"
#include "tests/serial/PtyReader.h"

namespace {

using namespace device;
using serialtest::Bytes;

const Bytes kAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
// ACK and the SAMConfiguration answer (PN532 user manual 7.2.10: D5 15, no data).
const Bytes kSamAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00,
                       0xFF, 0x02, 0xFE, 0xD5, 0x15, 0x16, 0x00};
const sim::Card kCard{{0x04, 0xA1, 0xB2, 0xC3}};

Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes all;
  for (auto part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::int32_t writeFrame(std::span<const std::uint8_t> frame) {
  std::memcpy(UsbDevice.WriteBuffer.data(), frame.data(), frame.size());
  return Write_USB_Device(static_cast<std::int32_t>(frame.size()));
}

Bytes readBuffer(std::int32_t count) {
  return Bytes(UsbDevice.ReadBuffer.begin(), UsbDevice.ReadBuffer.begin() + count);
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

class SerialPolling : public ::testing::Test {
 protected:
  SerialPolling() : reader_(dir_.path() / "by-id", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") {}

  void SetUp() override {
    serial::setSearchPaths({dir_.path() / "by-id", dir_.path() / "dev"});
    ASSERT_TRUE(setDriver(*serial::kernelDriverTable()));
    // What the window's creation leaves in the record.
    UsbDevice.Handle = nullptr;
    UsbDevice.DeviceIndex = 0;
    UsbDevice.LastStatus = 0;
    UsbDevice.BaudRate = 115200;
    UsbDevice.WordLength = 8;
    UsbDevice.StopBits = 0;
    UsbDevice.Parity = 0;
    UsbDevice.ShowErrors = false;
  }

  void TearDown() override {
    Close_USB_Device();
    clearDriver();
  }

  // The connect sequence; the reader's answer to the wake-up frame is read instead of waited for.
  void connect() {
    ASSERT_EQ(Open_USB_Device(), 0);
    EXPECT_EQ(Set_USB_Device_BaudRate(), 0);
    EXPECT_EQ(Set_USB_Device_DataCharacteristics(), 0);
    EXPECT_EQ(Reset_USB_Device(), 0);
    EXPECT_EQ(Set_USB_Device_TimeOuts(300, 300), 0);
    EXPECT_EQ(writeFrame(reader::SamConfigurationFrame), 24);
    EXPECT_EQ(Read_USB_Device(15), 15);
    EXPECT_EQ(readBuffer(15), kSamAck);
    EXPECT_EQ(Purge_USB_Device_RX(), 0);
    EXPECT_EQ(Purge_USB_Device_TX(), 0);
  }

  // One poll: both frames, then the 25-byte read. Returns the count read.
  std::int32_t poll() {
    EXPECT_EQ(writeFrame(reader::InListPassiveTargetFrame), 11);
    EXPECT_EQ(writeFrame(reader::GetFirmwareVersionFrame), 9);
    return Read_USB_Device(25);
  }

  void expectCardAnswer() {
    const auto answer = reader::decodeAnswer(
        std::span<const std::uint8_t, 25>(UsbDevice.ReadBuffer.data(), 25));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->UidDisplayText, "04 A1 B2 C3");
    EXPECT_EQ(answer->ChipNumberText, "3283263748");
  }

  serialtest::TempDir dir_;
  serialtest::PtyReader reader_;
};

TEST_F(SerialPolling, ConnectsAndReadsACard) {
  ASSERT_NO_FATAL_FAILURE(connect());
  reader_.setCards({kCard});
  EXPECT_EQ(Query_USB_Device_Queue(), 0);
  EXPECT_EQ(poll(), 25);
  EXPECT_EQ(UsbDevice.LastStatus, 0);
  expectCardAnswer();

  // Exactly the frames written reached the reader: nothing echoed, translated or lost.
  EXPECT_EQ(reader_.hostBytes(),
            concat({reader::SamConfigurationFrame, reader::InListPassiveTargetFrame,
                    reader::GetFirmwareVersionFrame}));
  const auto frames = reader_.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].kind, sim::HostFrame::Kind::Command);
  EXPECT_EQ(frames[1].kind, sim::HostFrame::Kind::Command);
  EXPECT_EQ(frames[2].kind, sim::HostFrame::Kind::BadDataChecksum);

  EXPECT_EQ(Close_USB_Device(), 0);
  EXPECT_EQ(serial::handleCount(), 0u);
}

TEST_F(SerialPolling, EmptyReaderReadEndsAtTheTimeOutWithTheAck) {
  ASSERT_NO_FATAL_FAILURE(connect());
  EXPECT_EQ(Set_USB_Device_TimeOuts(100, 100), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(poll(), 6);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(UsbDevice.LastStatus, 0);
  EXPECT_EQ(readBuffer(6), kAck);
}

TEST_F(SerialPolling, UnplugIsAnIoErrorAndReplugOpensAgain) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const FtHandle lost = UsbDevice.Handle;
  const DriverTable& table = *serial::kernelDriverTable();

  reader_.unplug();
  const std::size_t descriptors = openDescriptors();
  EXPECT_EQ(Query_USB_Device_Queue(), kFtIoError);
  // The tty was let go at once, although the handle is still open.
  EXPECT_EQ(openDescriptors(), descriptors - 1);
  EXPECT_EQ(writeFrame(reader::InListPassiveTargetFrame), 0);
  EXPECT_EQ(UsbDevice.LastStatus, kFtIoError);
  EXPECT_EQ(Read_USB_Device(25), 0);
  EXPECT_EQ(UsbDevice.LastStatus, kFtIoError);
  EXPECT_EQ(Query_USB_Device_Queue(), kFtIoError);

  // The polling cycle opens again on a later tick without closing the lost handle.
  reader_.plug();
  reader_.setCards({kCard});
  ASSERT_NO_FATAL_FAILURE(connect());
  EXPECT_NE(UsbDevice.Handle, lost);
  EXPECT_EQ(Query_USB_Device_Queue(), 0);
  EXPECT_EQ(poll(), 25);
  expectCardAnswer();

  std::uint32_t waiting = 0;
  EXPECT_EQ(table.getQueueStatus(lost, &waiting), kFtIoError);
  EXPECT_EQ(serial::handleCount(), 2u);
  EXPECT_EQ(table.close(lost), kFtOk);
  EXPECT_EQ(serial::handleCount(), 1u);
}

TEST_F(SerialPolling, ReadWithoutTimeOutEndsWhenUnplugged) {
  ASSERT_NO_FATAL_FAILURE(connect());
  EXPECT_EQ(Set_USB_Device_TimeOuts(0, 0), 0);  // the driver's default: wait without limit
  EXPECT_EQ(writeFrame(reader::InListPassiveTargetFrame), 11);
  // No card: the ACK comes, the answer never does; the read waits for the other 19 bytes.
  auto read = std::async(std::launch::async, [] { return Read_USB_Device(25); });
  ASSERT_TRUE(reader_.waitForHostBytes(24 + 11, std::chrono::seconds(5)));
  reader_.unplug();
  // A safety net only: a read that ignored the hang-up would never come back.
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LE(read.get(), 6);
  EXPECT_EQ(UsbDevice.LastStatus, kFtIoError);
}

}  // namespace
