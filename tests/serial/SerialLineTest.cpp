// The kernel serial driver table function by function, on pseudo-terminals: which adapter a
// device number opens, exclusivity, line settings as termios sees them, raw bytes, purge,
// the write time-out and handles that are not (or no longer) valid.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <numeric>
#include <optional>

#include "device/DriverTable.h"
#include "device/SerialDriver.h"
#include "device/SerialTermios.h"
#include "tests/serial/PtyReader.h"

namespace {

using namespace device;
using serialtest::Bytes;
using serialtest::PtyReader;
using serialtest::TempDir;

// The kernel table is called directly here, bypassing the tool's UsbDevice wrappers.
const DriverTable& driver() { return *serial::kernelDriverTable(); }

// Uses EXPECT rather than ASSERT, so a failure is reported and the caller receives a zeroed
// termios.
termios termiosOf(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

class SerialLine : public ::testing::Test {
 protected:
  // Each test's search is limited to its own temp folders, so only the PtyReaders it creates are
  // found.
  void SetUp() override { serial::setSearchPaths({byId(), dir_.path() / "dev"}); }

  void TearDown() override {
    // Closes every handle still recorded. A test that closes a handle itself must clear handles_
    // so it is not closed twice.
    for (FtHandle handle : handles_) driver().close(handle);
  }

  std::filesystem::path byId() const { return dir_.path() / "by-id"; }

  // Opens device `number`; the handle is closed at the end of the test.
  FtStatus open(int number, FtHandle& handle) {
    const FtStatus status = driver().open(number, &handle);
    // Only successful opens are recorded for TearDown.
    if (status == kFtOk) handles_.push_back(handle);
    return status;
  }

  FtHandle openFirst() {
    FtHandle handle = nullptr;
    EXPECT_EQ(open(0, handle), kFtOk);
    return handle;
  }

  TempDir dir_;
  std::vector<FtHandle> handles_;
};

TEST_F(SerialLine, DeviceNumberCountsTheAdaptersInNameOrder) {
  // Created before `first` so that device numbers must follow the name order (A…, B…), not the
  // order of creation.
  PtyReader second(byId(), "usb-FTDI_FT232R_USB_UART_B0000002-if00-port0");
  PtyReader first(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const Bytes mark = {0x42};

  // Device 0 must reach `first` and device 1 must reach `second`, each checked by the one byte it
  // receives.
  for (auto [number, reader] : {std::pair{0, &first}, std::pair{1, &second}}) {
    SCOPED_TRACE(number);
    FtHandle handle = nullptr;
    ASSERT_EQ(open(number, handle), kFtOk);
    Bytes copy = mark;
    std::uint32_t written = 0;
    EXPECT_EQ(driver().write(handle, copy.data(), 1, &written), kFtOk);
    EXPECT_TRUE(reader->waitForHostBytes(1, std::chrono::seconds(5)));
    EXPECT_EQ(reader->hostBytes(), mark);
  }
  // Each byte went to one adapter only.
  EXPECT_EQ(first.hostBytes(), mark);
  EXPECT_EQ(second.hostBytes(), mark);

  FtHandle none = nullptr;
  // 2 is one past the two adapters present, and -1 is negative; neither opens.
  EXPECT_EQ(open(2, none), kFtDeviceNotFound);
  EXPECT_EQ(open(-1, none), kFtDeviceNotFound);
}

TEST_F(SerialLine, NoAdapterIsDeviceNotFound) {
  FtHandle handle = nullptr;
  EXPECT_EQ(open(0, handle), kFtDeviceNotFound);
}

TEST_F(SerialLine, AnOpenAdapterIsExclusive) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const FtHandle handle = openFirst();
  int exclusive = 0;
  // The harness's own descriptor reads the TTY exclusive flag that the driver's open set.
  ASSERT_EQ(::ioctl(reader.ttyFd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);  // other processes get EBUSY (root excepted)

  FtHandle again = nullptr;
  EXPECT_EQ(open(0, again), kFtDeviceNotOpened);  // this process is kept out by the driver

  EXPECT_EQ(driver().close(handle), kFtOk);
  // The handle was closed by hand, so TearDown must not close it again.
  handles_.clear();
  ASSERT_EQ(::ioctl(reader.ttyFd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(open(0, again), kFtOk);
}

TEST_F(SerialLine, OpenMakesTheLineRawAndBytesPassUnchanged) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  // A tty left cooked by an earlier program: echo, line editing, CR/LF and XON/XOFF, 7E1.
  termios cooked = termiosOf(reader.ttyFd());
  cooked.c_iflag |= ICRNL | IXON | ISTRIP;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  // Seven data bits with parity and hardware flow control, so the open has to reset the frame and
  // the flow-control bits as well.
  cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CRTSCTS;
  ASSERT_EQ(::tcsetattr(reader.ttyFd(), TCSANOW, &cooked), 0);

  const FtHandle handle = openFirst();
  const termios raw = termiosOf(reader.ttyFd());
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(raw.c_cflag & (CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});

  Bytes pattern(256);
  // Every byte value 0…255, including CR, LF, XON and XOFF, which a cooked line would alter.
  std::iota(pattern.begin(), pattern.end(), 0);
  Bytes out = pattern;
  std::uint32_t count = 0;
  ASSERT_EQ(driver().write(handle, out.data(), 256, &count), kFtOk);
  EXPECT_EQ(count, 256u);
  ASSERT_TRUE(reader.waitForHostBytes(256, std::chrono::seconds(5)));
  EXPECT_EQ(reader.hostBytes(), pattern);

  // A 5000 ms read time-out lets the read wait for all 256 bytes instead of returning with what
  // has arrived so far.
  ASSERT_EQ(driver().setTimeouts(handle, 5000, 0), kFtOk);
  reader.sendToHost(pattern);
  Bytes in(256);
  EXPECT_EQ(driver().read(handle, in.data(), 256, &count), kFtOk);
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(in, pattern);
}

TEST_F(SerialLine, BaudRatesMapToTermiosSpeeds) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const FtHandle handle = openFirst();
  struct Case {
    std::uint32_t rate;
    FtStatus status;
    speed_t speed;  // the speed afterwards: a refused rate leaves the last one
  };
  // Order matters, because a refused rate keeps the previous speed. For example, 12345 follows
  // 9600 and leaves B9600, and 115201, one above a valid rate, is refused.
  const Case cases[] = {
      {115200, kFtOk, B115200},         {9600, kFtOk, B9600},
      {12345, kFtInvalidBaudRate, B9600}, {3000000, kFtOk, B3000000},
      {0, kFtInvalidBaudRate, B3000000},  {115201, kFtInvalidBaudRate, B3000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(driver().setBaudRate(handle, c.rate), c.status);
    const termios t = termiosOf(reader.ttyFd());
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
  }
}

TEST(SerialTermios, FrameCodesMapToTermiosFlags) {
  constexpr tcflag_t kFrame = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
  struct Case {
    std::uint8_t wordLength, stopBits, parity;
    bool accepted;
    tcflag_t flags;  // the frame bits afterwards: a refused code leaves the last ones
  };
  // The table reads stop-bit code 0 as one, 2 as two and 1 as 1.5 (refused), and parity codes 0–4
  // as none, odd, even, mark and space. Each row depends on the flags left by the row before.
  const Case cases[] = {
      {8, 0, 0, true, CS8},
      {7, 2, 1, true, CS7 | CSTOPB | PARENB | PARODD},
      {9, 0, 0, false, CS7 | CSTOPB | PARENB | PARODD},
      {8, 0, 2, true, CS8 | PARENB},
      {8, 1, 0, false, CS8 | PARENB},  // 1.5 stop bits: no termios equivalent
      {8, 0, 3, true, CS8 | PARENB | CMSPAR | PARODD},  // mark
      {8, 0, 4, true, CS8 | PARENB | CMSPAR},           // space
      {8, 0, 5, false, CS8 | PARENB | CMSPAR},
      {6, 0, 0, false, CS8 | PARENB | CMSPAR},
      {8, 0, 0, true, CS8},
  };
  termios t{};
  // The bits outside the frame are preset so the last check can prove that setFrame leaves them
  // alone.
  t.c_cflag = CLOCAL | CREAD | HUPCL;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.wordLength} << "/" << int{c.stopBits} << "/"
                                      << int{c.parity});
    EXPECT_EQ(serial::setFrame(t, c.wordLength, c.stopBits, c.parity), c.accepted);
    EXPECT_EQ(t.c_cflag & kFrame, c.flags);
    EXPECT_EQ(t.c_cflag & ~kFrame, tcflag_t{CLOCAL | CREAD | HUPCL});  // nothing else touched
  }
}

// A pty keeps 8 bits and no parity whatever it is told (drivers/tty/pty.c), so only the stop
// bits show that the setting reaches the tty.
TEST_F(SerialLine, DataCharacteristicsReachTheTty) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const FtHandle handle = openFirst();
  // Reads the termios again on each call, so it shows the state after the latest setting.
  const auto stopBits = [&] { return termiosOf(reader.ttyFd()).c_cflag & CSTOPB; };
  EXPECT_EQ(driver().setDataCharacteristics(handle, 8, 2, 0), kFtOk);
  EXPECT_EQ(stopBits(), tcflag_t{CSTOPB});
  // Code 1 (1.5 stop bits) is refused and must leave CSTOPB from the previous call.
  EXPECT_EQ(driver().setDataCharacteristics(handle, 8, 1, 0), kFtInvalidParameter);
  EXPECT_EQ(stopBits(), tcflag_t{CSTOPB});
  EXPECT_EQ(driver().setDataCharacteristics(handle, 8, 0, 0), kFtOk);
  EXPECT_EQ(stopBits(), 0u);
}

TEST_F(SerialLine, PurgeAndResetDropReceivedBytes) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const FtHandle handle = openFirst();
  const Bytes noise = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

  // Each way of dropping the receive queue; mask 0 drops nothing.
  struct Case {
    const char* name;
    // A plain function pointer; the lambdas capture nothing, so they convert to it.
    FtStatus (*drop)(FtHandle);
    std::uint32_t left;
  };
  const Case cases[] = {
      {"purge RX", [](FtHandle h) { return driver().purge(h, kPurgeRx); }, 0},
      {"purge RX+TX", [](FtHandle h) { return driver().purge(h, kPurgeRx | kPurgeTx); }, 0},
      {"reset", [](FtHandle h) { return driver().resetDevice(h); }, 0},
      {"purge TX", [](FtHandle h) { return driver().purge(h, kPurgeTx); }, 10},
      {"mask 0", [](FtHandle h) { return driver().purge(h, 0); }, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty receive queue, so the count of 10 belongs to this case alone.
    ASSERT_EQ(driver().purge(handle, kPurgeRx), kFtOk);
    reader.sendToHost(noise);
    pollfd arrived{reader.ttyFd(), POLLIN, 0};
    // Waits until the noise has reached the tty before asking for the queue count, which could
    // otherwise be under 10.
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    std::uint32_t waiting = 0;
    ASSERT_EQ(driver().getQueueStatus(handle, &waiting), kFtOk);
    ASSERT_EQ(waiting, 10u);
    EXPECT_EQ(c.drop(handle), kFtOk);
    EXPECT_EQ(driver().getQueueStatus(handle, &waiting), kFtOk);
    // `left` is 0 whenever RX is dropped (purge RX, RX+TX or reset), and 10 when only TX or
    // nothing is purged.
    EXPECT_EQ(waiting, c.left);
  }
}

TEST_F(SerialLine, WriteStopsAtTheWriteTimeOut) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  const FtHandle handle = openFirst();
  // Read time-out 0, write time-out 50 ms.
  ASSERT_EQ(driver().setTimeouts(handle, 0, 50), kFtOk);
  reader.setStalled(true);  // nothing leaves the line: the kernel's buffers fill up

  Bytes block(32768);
  std::optional<std::uint32_t> partial;
  // At most 16 writes of 32768 bytes (512 KiB in all); the loop stops at the first short write.
  for (int i = 0; i < 16 && !partial; ++i) {
    std::uint32_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(driver().write(handle, block.data(), 32768, &written), kFtOk);
    if (written < block.size()) {
      partial = written;
      // A short write must have waited out the whole 50 ms write time-out first.
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(partial.has_value()) << "the writes never backed up";
  reader.setStalled(false);
}

TEST_F(SerialLine, HandlesNotIssuedOrClosedAreInvalid) {
  PtyReader reader(byId(), "usb-FTDI_FT232R_USB_UART_A0000001-if00-port0");
  FtHandle closed = nullptr;
  ASSERT_EQ(driver().open(0, &closed), kFtOk);
  ASSERT_EQ(driver().close(closed), kFtOk);
  std::uint8_t buffer[4] = {};
  std::uint32_t count = 0;
  // Null, a value never issued, and a handle that has been closed: each must be refused by every
  // operation.
  for (FtHandle handle : {FtHandle{nullptr}, reinterpret_cast<FtHandle>(0xDEAD), closed}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(driver().close(handle), kFtInvalidHandle);
    EXPECT_EQ(driver().resetDevice(handle), kFtInvalidHandle);
    EXPECT_EQ(driver().purge(handle, kPurgeRx), kFtInvalidHandle);
    EXPECT_EQ(driver().setBaudRate(handle, 115200), kFtInvalidHandle);
    EXPECT_EQ(driver().setDataCharacteristics(handle, 8, 0, 0), kFtInvalidHandle);
    EXPECT_EQ(driver().setTimeouts(handle, 300, 300), kFtInvalidHandle);
    EXPECT_EQ(driver().getQueueStatus(handle, &count), kFtInvalidHandle);
    EXPECT_EQ(driver().write(handle, buffer, 4, &count), kFtInvalidHandle);
    EXPECT_EQ(driver().read(handle, buffer, 4, &count), kFtInvalidHandle);
    // No failing call may report bytes, so count stays at 0.
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
