// Linux (and other POSIX systems): dlopen / dlsym, and /proc/self/exe for the executable's folder.
#include <dlfcn.h>

#include <system_error>

#include "device/DriverLibrary.h"
#include "device/LibraryLoader.h"

namespace device {

namespace loader {

const char* const kDriverFileName = "libftd2xx.so";

void* openLibrary(const std::filesystem::path& target, std::string& error) {
  // RTLD_NOW: a library with unresolved dependencies fails here, not at the first call.
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    error = reason ? reason : "unknown reason";
  }
  return handle;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) noexcept { dlclose(library); }

}  // namespace loader

std::filesystem::path executableDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : exe.parent_path();
}

}  // namespace device
