#include "device/DriverLibrary.h"

#include <optional>
#include <system_error>
#include <utility>

#include "device/D2XXUnit.h"
#include "device/LibraryLoader.h"
#include "device/SerialDriver.h"

namespace device {
namespace {

// Converts a symbol address into the slot's function pointer type. Object-to-function pointer
// conversion is how both dlsym and GetProcAddress results are meant to be used.
template <typename Fn>
void bind(void* library, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(loader::findSymbol(library, name));
  if (slot) return;
  if (!missing.empty()) missing += ", ";
  missing += name;
}

}  // namespace

const char* DriverLibrary::fileName() { return loader::kDriverFileName; }

DriverLibrary DriverLibrary::load(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return open(ec ? path : full);
}

DriverLibrary DriverLibrary::loadDefault() {
  const std::filesystem::path folder = executableDirectory();
  if (!folder.empty()) {
    std::error_code ec;
    const std::filesystem::path local = folder / fileName();
    if (std::filesystem::is_regular_file(local, ec)) return open(local);
  }
  return open(fileName());
}

DriverLibrary DriverLibrary::open(const std::filesystem::path& target) {
  DriverLibrary lib;
  lib.path_ = target;
  std::string reason;
  void* handle = loader::openLibrary(target, reason);
  if (!handle) {
    lib.error_ = "Treiberbibliothek " + target.string() + " kann nicht geladen werden: " + reason;
    return lib;
  }
  DriverTable t;
  std::string missing;
  bind(handle, "FT_Open", t.open, missing);
  bind(handle, "FT_Close", t.close, missing);
  bind(handle, "FT_ResetDevice", t.resetDevice, missing);
  bind(handle, "FT_Purge", t.purge, missing);
  bind(handle, "FT_SetBaudRate", t.setBaudRate, missing);
  bind(handle, "FT_SetDataCharacteristics", t.setDataCharacteristics, missing);
  bind(handle, "FT_SetTimeouts", t.setTimeouts, missing);
  bind(handle, "FT_GetQueueStatus", t.getQueueStatus, missing);
  bind(handle, "FT_Write", t.write, missing);
  bind(handle, "FT_Read", t.read, missing);
  if (!missing.empty()) {
    loader::closeLibrary(handle);
    lib.error_ = "In der Treiberbibliothek " + target.string() + " fehlt: " + missing;
    return lib;
  }
  lib.handle_ = handle;
  lib.table_ = t;
  return lib;
}

DriverLibrary::DriverLibrary(DriverLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      table_(std::exchange(other.table_, DriverTable{})),
      error_(std::move(other.error_)),
      path_(std::move(other.path_)) {}

DriverLibrary& DriverLibrary::operator=(DriverLibrary&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
    table_ = std::exchange(other.table_, DriverTable{});
    error_ = std::move(other.error_);
    path_ = std::move(other.path_);
  }
  return *this;
}

DriverLibrary::~DriverLibrary() { release(); }

void DriverLibrary::release() noexcept {
  if (handle_) loader::closeLibrary(handle_);
  handle_ = nullptr;
  table_ = DriverTable{};
}

std::string installDefaultDriver() {
  // Kept for the whole process: the installed table points into this library.
  static DriverLibrary library = DriverLibrary::loadDefault();
  if (!library.ok()) return library.error();
  setDriver(library.table());
  return {};
}

BoundDriver installDriver() { return installDriver(DriverLibrary::loadDefault()); }

BoundDriver installDriver(DriverLibrary library) {
  // The library whose table is installed; replaced only after the new table is in place.
  static std::optional<DriverLibrary> held;
  BoundDriver bound;
  if (library.ok()) {
    const std::filesystem::path& path = library.path();
    bound.kind = BoundDriver::Kind::Library;
    bound.logLine = "Treiber: " + path.filename().string() + " (" +
                    (path.has_parent_path() ? path.string() : std::string("Systempfad")) + ")";
    setDriver(library.table());
    held = std::move(library);
    return bound;
  }
  bound.libraryError = library.error();
  if (const DriverTable* kernel = serial::kernelDriverTable()) {
    bound.kind = BoundDriver::Kind::KernelSerial;
    bound.logLine = "Treiber: " + serial::description();
    setDriver(*kernel);
  } else {
    bound.logLine = "Kein Treiber: " + bound.libraryError;
    clearDriver();
  }
  held.reset();
  return bound;
}

}  // namespace device
