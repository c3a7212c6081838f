#pragma once
// Run-time binding of the adapter's vendor driver library (libftd2xx.so / ftd2xx.dll) and its ten
// functions into a DriverTable. A missing library or function is a message, not a crash: the tool
// runs on without a driver and shows the message as one line on its log page.
#include <filesystem>
#include <string>

#include "device/DriverTable.h"

namespace device {

// Owns one loaded library; unloading it when destroyed. While a table from it is installed with
// setDriver(), the owner must stay alive. Move-only.
class DriverLibrary {
 public:
  // The vendor library's file name on this platform: "libftd2xx.so" or "ftd2xx.dll".
  static const char* fileName();

  // Loads exactly the file at `path` (made absolute first; no search) and binds the ten
  // functions. Any other library exporting them (the simulator, a test double) loads the same way.
  static DriverLibrary load(const std::filesystem::path& path);

  // Loads the vendor library from the executable's own folder if a file of that name is there,
  // otherwise by name wherever the system looks for libraries.
  static DriverLibrary loadDefault();

  DriverLibrary(DriverLibrary&& other) noexcept;
  DriverLibrary& operator=(DriverLibrary&& other) noexcept;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  ~DriverLibrary();

  // True when the library is loaded and all ten functions were found; table() is then complete.
  bool ok() const { return handle_ != nullptr; }
  // Empty when ok(); otherwise one line naming the library and the reason or the missing
  // functions.
  const std::string& error() const { return error_; }
  // The ten functions; all null unless ok().
  const DriverTable& table() const { return table_; }
  // What was loaded or tried: the full path, or the bare file name for a system search.
  const std::filesystem::path& path() const { return path_; }

 private:
  DriverLibrary() = default;
  static DriverLibrary open(const std::filesystem::path& target);
  void release() noexcept;

  void* handle_ = nullptr;
  DriverTable table_;
  std::string error_;
  std::filesystem::path path_;
};

// Loads the vendor library (loadDefault), installs its table with setDriver() and keeps it loaded
// for the rest of the process. Returns an empty text on success, else DriverLibrary::error().
std::string installDefaultDriver();

// What installDriver() bound.
struct BoundDriver {
  enum class Kind {
    None,          // nothing: the operations fail (device not found / invalid handle)
    Library,       // the vendor library (or a library exporting the same ten functions)
    KernelSerial,  // Linux only: the kernel serial driver table of device/SerialDriver.h
  };
  Kind kind = Kind::None;
  // One line for the log page, German like the rest of the window:
  //   "Treiber: libftd2xx.so (/opt/chipreg/libftd2xx.so)"
  //   "Treiber: libftd2xx.so (Systempfad)"                        found by the system's search
  //   "Treiber: Linux-Seriell (/dev/serial/by-id, sonst /dev/ttyUSB*)"
  //   "Kein Treiber: <DriverLibrary::error()>"                     Windows without ftd2xx.dll
  std::string logLine;
  // Why the vendor library was not bound; empty when it was.
  std::string libraryError;
};

// The driver the tool runs on, chosen once at start: the vendor library (loadDefault: the
// executable's folder first, then the system), else where the platform has one (Linux) the kernel
// serial driver, else nothing. Installs the table with setDriver() (clearDriver() for nothing)
// and keeps the library loaded for the rest of the process.
BoundDriver installDriver();
// The same with the library already tried: `library` is bound if ok(), otherwise the fallback.
BoundDriver installDriver(DriverLibrary library);

// The folder holding the running executable (Linux: /proc/self/exe; Windows: the module file
// name). Empty if the system does not tell.
std::filesystem::path executableDirectory();

}  // namespace device
