#pragma once
// Saves what a window shows on the screen as a 24-bit BMP file.
#include <windows.h>

#include <string>

bool SaveWindowBitmap(HWND window, const std::wstring& path);
