// Windows: LoadLibraryW / GetProcAddress, and GetModuleFileNameW for the executable's folder.
// Wide-character APIs throughout, so paths outside the ANSI code page work.
#include <windows.h>

#include <string>
#include <vector>

#include "device/DriverLibrary.h"
#include "device/LibraryLoader.h"

namespace device {

namespace {

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The system's text for a GetLastError() code, without the trailing line break.
std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring{};
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  return "Windows error " + std::to_string(code) + (text.empty() ? "" : " (" + narrow(text) + ")");
}

}  // namespace

namespace loader {

const char* const kDriverFileName = "ftd2xx.dll";

void* openLibrary(const std::filesystem::path& target, std::string& error) {
  // No error box from the system loader for a missing dependency; the caller reports it.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(target.c_str());
  const DWORD code = module ? 0 : GetLastError();
  SetErrorMode(previousMode);
  if (!module) error = systemMessage(code);
  return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) noexcept { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace loader

std::filesystem::path executableDirectory() {
  // GetModuleFileNameW truncates silently when the buffer is too small; grow until it fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace device
