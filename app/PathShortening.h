#pragma once
// The one-line display of a workbook path: leading folders give way to "...\" (".../" on Linux)
// until the text fits a width in pixels.
#include <functional>
#include <string>
#include <string_view>

// Pixel width of a text drawn in one font; the font is bound into the function.
using TextWidthFunction = std::function<int(std::string_view)>;

// Returns `path` shortened until `textWidth` of it is at most `limit`, in these steps (shown with
// '\'; `separator` takes its place throughout):
//   C:\a\b\c\name.xls -> C:\...\b\c\name.xls -> C:\...\c\name.xls -> C:\...\name.xls
//   -> ...\name.xls -> name.xls
// A drive ("C:") is recognised only with '\' as the separator. A path without folders, or one
// whose name alone is still too wide, comes back as the name; the caller's control clips it.
std::string ShortenPathToWidth(std::string_view path, const TextWidthFunction& textWidth, int limit,
                               char separator);
