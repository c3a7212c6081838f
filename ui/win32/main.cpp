// The Windows tool: the program start over the native window.
#include <windows.h>

#include <string>
#include <vector>

#include "app/Chipreg.h"
#include "ui/win32/Win32Backend.h"

namespace {

// The running executable's full path; GetModuleFileNameW truncates silently, so grow until it fits.
std::wstring executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// The tool reads no command line.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ui::win32::Win32Backend backend;
  RunOptions options;
  options.exePath = executablePath();
  return runChipreg(backend, options);
}
