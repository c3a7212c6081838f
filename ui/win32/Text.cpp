#include "ui/win32/Text.h"

#include <windows.h>

namespace ui::win32 {

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string toUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::wstring windowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length) + 1, L'\0');
  out.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, out.data(), length + 1)));
  return out;
}

std::wstring fileDialogFilter(std::string_view filter) {
  std::wstring out = toWide(filter);
  if (!out.empty() && out.back() == L'|') out.pop_back();
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  // Each pair ends in a null character and the list in one more; an odd count has no patterns
  // for its last description, which the dialog would misread, so that entry is dropped.
  std::size_t parts = out.empty() ? 0 : 1;
  for (wchar_t c : out) parts += c == L'\0' ? 1 : 0;
  if (parts % 2 == 1) out.erase(out.rfind(L'\0') == std::wstring::npos ? 0 : out.rfind(L'\0'));
  if (!out.empty()) out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::string systemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  return text.empty() ? "Fehler " + std::to_string(code) : toUtf8(text);
}

std::wstring toEditText(std::string_view utf8) {
  const std::wstring wide = toWide(utf8);
  std::wstring out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(wide[i]);
  }
  return out;
}

}  // namespace ui::win32
