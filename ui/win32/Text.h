#pragma once
// Text conversions between the framework (UTF-8) and the wide-character Win32 API.
#include <string>
#include <string_view>

struct HWND__;  // HWND without <windows.h>

namespace ui::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// A window's whole text (GetWindowTextW).
std::wstring windowText(HWND__* hwnd);

// A filter in the "Text (*.ext)|*.ext|…" form as GetOpenFileNameW wants it: each "|" becomes a
// null character and the list ends with two of them. A trailing "|" adds no empty pair.
std::wstring fileDialogFilter(std::string_view filter);

// The system's text for a GetLastError() code, without the trailing line break; "Fehler <code>"
// when the system has none.
std::string systemErrorText(unsigned long code);

// Text for a multi-line edit: line breaks become CR LF.
std::wstring toEditText(std::string_view utf8);

}  // namespace ui::win32
