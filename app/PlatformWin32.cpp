// Windows: the shell's Documents folder, "\" paths, CRLF line ends, the version resource.
#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "app/Platform.h"

namespace {

std::string toUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string DocumentsFolder() {
  // SHGetSpecialFolderLocation for CSIDL_PERSONAL, then SHGetPathFromIDListW into MAX_PATH
  // characters; either failing gives no path. The item list is released once the path is taken.
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &list))) return {};
  wchar_t buffer[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(list, buffer) != FALSE;
  CoTaskMemFree(list);
  if (!ok) return {};
  // The shell may end the path in a separator (a drive root such as D:\ always does, Wine does
  // for a redirected folder); it is dropped, or the settings folder would get a doubled one.
  std::string path = toUtf8(buffer);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

char PathSeparator() { return '\\'; }

const char* IniLineEnd() { return "\r\n"; }

std::optional<std::array<std::uint16_t, 4>> ExecutableFileVersion(const std::filesystem::path& exe) {
  const std::wstring path = exe.wstring();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return std::array<std::uint16_t, 4>{
      HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
      HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

const char* PlatformVersionSuffix() { return " - Windows 64Bit"; }
