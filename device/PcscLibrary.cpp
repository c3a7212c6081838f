// Run-time binding of the smart-card service library and the process-wide table of its functions.
#include <optional>
#include <system_error>

#include "device/LibraryLoader.h"
#include "device/PcscApi.h"
#include "device/PcscSession.h"

namespace device::pcsc {
namespace {

std::optional<Api>& installed() {
  static std::optional<Api> table;
  return table;
}

#if defined(_WIN32)
constexpr const char* kFileName = "winscard.dll";
constexpr const char* kListReaders = "SCardListReadersA";
constexpr const char* kGetStatusChange = "SCardGetStatusChangeA";
constexpr const char* kConnect = "SCardConnectA";
#else
constexpr const char* kFileName = "libpcsclite.so.1";
constexpr const char* kListReaders = "SCardListReaders";
constexpr const char* kGetStatusChange = "SCardGetStatusChange";
constexpr const char* kConnect = "SCardConnect";
#endif

template <typename Fn>
void bind(void* library, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(loader::findSymbol(library, name));
  if (slot) return;
  if (!missing.empty()) missing += ", ";
  missing += name;
}

std::string load(const std::filesystem::path& target) {
  std::string reason;
  void* handle = loader::openLibrary(target, reason);
  if (!handle) {
    return "PC/SC: " + target.string() + " kann nicht geladen werden (" + reason +
           ") - nur der FT232-Adapter wird gesucht";
  }
  Api t;
  std::string missing;
  bind(handle, "SCardEstablishContext", t.establishContext, missing);
  bind(handle, "SCardReleaseContext", t.releaseContext, missing);
  bind(handle, kListReaders, t.listReaders, missing);
  bind(handle, kGetStatusChange, t.getStatusChange, missing);
  bind(handle, kConnect, t.connect, missing);
  bind(handle, "SCardDisconnect", t.disconnect, missing);
  bind(handle, "SCardTransmit", t.transmit, missing);
  bind(handle, "SCardCancel", t.cancel, missing);
  if (!missing.empty()) {
    loader::closeLibrary(handle);
    return "PC/SC: in " + target.string() + " fehlt: " + missing;
  }
  // The library stays loaded for the rest of the process: the table points into it.
  setApi(t);
  // Whether the service answers now; the polling cycle keeps asking either way.
  Context context = 0;
  const Long result = t.establishContext(kScopeSystem, nullptr, nullptr, &context);
  if (code(result) != kSuccess) {
    return "PC/SC: " + target.string() + ", Dienst nicht erreichbar (" + resultText(code(result)) +
           ")";
  }
  t.releaseContext(context);
  return "PC/SC: " + target.string();
}

}  // namespace

const Api* api() { return installed() ? &*installed() : nullptr; }

bool setApi(const Api& table) {
  if (!table.complete()) return false;
  installed() = table;
  return true;
}

void clearApi() { installed().reset(); }

const char* libraryFileName() { return kFileName; }

std::string installDefaultApi() { return load(kFileName); }

std::string installApi(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return load(ec ? path : full);
}

std::string kernelNfcDevices(const std::filesystem::path& sysfs) {
  std::string names;
  std::error_code ec;
  const std::filesystem::path driver = sysfs / "bus" / "usb" / "drivers" / "pn533_usb";
  for (const auto& entry : std::filesystem::directory_iterator(driver, ec)) {
    // The bound interfaces are links named bus-port:config.interface; the rest are attributes.
    const std::string name = entry.path().filename().string();
    if (name.find(':') == std::string::npos || !entry.is_symlink(ec)) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace device::pcsc
