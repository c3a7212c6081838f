#pragma once
// The list of FT232 adapters that the Linux kernel's serial driver (ftdi_sio) presents, in the
// order the kernel serial driver table numbers them for FT_Open: device number N is entry N.
#include <filesystem>
#include <vector>

namespace device::serial {

// Where the adapters are looked for. The defaults are the system's; tests point both at folders
// of their own.
struct SearchPaths {
  // udev's stable names: usb-<vendor>_<product>_<serial>-if<NN>-port<N>, links to the tty.
  std::filesystem::path byIdDir = "/dev/serial/by-id";
  // Holds ttyUSB0, ttyUSB1, ...; used when the folder above lists no FTDI adapter (no udev, or
  // an adapter whose vendor string does not say FTDI).
  std::filesystem::path devDir = "/dev";
};

// The adapters now present, as paths to open:
//   - the entries of byIdDir whose name contains "FTDI" (any case), sorted by name, each one a
//     link that resolves to a character device;
//   - if there is none, the character devices devDir/ttyUSB<n>, by n ascending (ttyUSB2 before
//     ttyUSB10).
// Missing or unreadable folders count as empty. The by-id names carry the adapter's serial
// number, so with several adapters their order does not depend on the order of plugging in.
std::vector<std::filesystem::path> findAdapters(const SearchPaths& paths);

}  // namespace device::serial
