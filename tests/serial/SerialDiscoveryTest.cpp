// Which adapters the kernel serial driver table numbers, from folders of fake by-id links and
// ttyUSB entries. /dev/null stands in for a tty: all that counts is that it is a character device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/SerialDiscovery.h"
#include "tests/serial/PtyReader.h"

namespace {

namespace fs = std::filesystem;
using device::serial::findAdapters;

// How an entry of a fake folder is made.
enum class Entry { Tty, Dangling, RegularFile };

// One entry for make(); it defaults to a link that resolves to a character device.
struct Made {
  std::string name;
  Entry entry = Entry::Tty;
};

void make(const fs::path& dir, const std::vector<Made>& entries) {
  fs::create_directories(dir);
  for (const Made& m : entries) {
    const fs::path path = dir / m.name;
    switch (m.entry) {
      // /dev/null is a character device, so the link passes as a tty.
      case Entry::Tty: fs::create_symlink("/dev/null", path); break;
      // The target `gone` is never created, so the link dangles.
      case Entry::Dangling: fs::create_symlink(dir / "gone", path); break;
      // A plain file with content, to check that entries are filtered by file type and not by name
      // alone.
      case Entry::RegularFile: std::ofstream(path) << "not a tty"; break;
    }
  }
}

struct Case {
  const char* name;
  // When false, the by-id folder is not created at all, which differs from an empty folder.
  bool byIdExists;
  std::vector<Made> byId;
  std::vector<Made> dev;
  std::vector<std::string> expected;  // "by-id/<name>" or "dev/<name>", in device-number order
};

TEST(SerialDiscovery, FindsFtdiAdaptersByIdElseTtyUsbByNumber) {
  // Expected from this set: only ttyUSB followed by digits that resolve to a character device,
  // ordered by number, so 10 comes after 2. ttyS0, a bare ttyUSB, ttyUSB1a, the file and the
  // dangling link are all left out.
  const std::vector<Made> ttys = {{"ttyUSB10"}, {"ttyUSB2"}, {"ttyUSB0"}, {"ttyS0"},
                                  {"ttyUSB"},   {"ttyUSB1a"}, {"ttyUSB3", Entry::RegularFile},
                                  {"ttyUSB4", Entry::Dangling}};
  const Case cases[] = {
      {"by-id entries saying FTDI, sorted; others and non-ttys left out",
       true,
       {{"usb-FTDI_FT232R_USB_UART_B2-if00-port0"},
        {"usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0"},
        {"usb-ftdi_custom_C3-if00-port0"},
        {"usb-FTDI_FT232R_USB_UART_A1-if00-port0"},
        {"usb-FTDI_FT232R_USB_UART_D4-if00-port0", Entry::Dangling},
        {"usb-FTDI_FT232R_USB_UART_E5-if00-port0", Entry::RegularFile}},
       ttys,
       {"by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0",
        "by-id/usb-FTDI_FT232R_USB_UART_B2-if00-port0", "by-id/usb-ftdi_custom_C3-if00-port0"}},
      {"no by-id folder: ttyUSB by number",
       false,
       {},
       ttys,
       {"dev/ttyUSB0", "dev/ttyUSB2", "dev/ttyUSB10"}},
      {"by-id without an FTDI entry: ttyUSB by number",
       true,
       {{"usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0"}},
       {{"ttyUSB1"}},
       {"dev/ttyUSB1"}},
      {"nothing anywhere", true, {}, {}, {}},
  };
  // Each case gets its own TempDir, so no entries carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serialtest::TempDir dir;
    if (c.byIdExists) make(dir.path() / "by-id", c.byId);
    make(dir.path() / "dev", c.dev);

    std::vector<std::string> found;
    for (const fs::path& p : findAdapters({dir.path() / "by-id", dir.path() / "dev"}))
      found.push_back(p.lexically_relative(dir.path()).string());
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
