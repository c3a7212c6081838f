#include "ui/win32/Gdi.h"

#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

int systemIndex(Color::System system) {
  switch (system) {
    case Color::System::ButtonFace: return COLOR_BTNFACE;
    case Color::System::WindowText: return COLOR_WINDOWTEXT;
    case Color::System::Window: return COLOR_WINDOW;
    case Color::System::None: break;
  }
  return COLOR_WINDOW;
}

}  // namespace

COLORREF colorRef(const Color& color) {
  if (color.isSystem()) return GetSysColor(systemIndex(color.system));
  return RGB(color.red, color.green, color.blue);
}

GdiCache::~GdiCache() {
  for (auto& [key, font] : fonts_) DeleteObject(font);
  for (auto& [key, brush] : brushes_) DeleteObject(brush);
}

HFONT GdiCache::font(const Font& font) {
  const FontKey key{font.family, font.height, font.bold, font.italic, font.underline};
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const std::wstring family = toWide(font.family).substr(0, LF_FACESIZE - 1);
  HFONT made = CreateFontW(-(font.height > 0 ? font.height : 1), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL,
                           font.italic, font.underline, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family.c_str());
  if (!made) made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  else fonts_.emplace(key, made);
  return made;
}

HBRUSH GdiCache::brush(const Color& color) {
  if (color.isSystem()) return GetSysColorBrush(systemIndex(color.system));
  const COLORREF ref = colorRef(color);
  if (auto it = brushes_.find(ref); it != brushes_.end()) return it->second;
  HBRUSH made = CreateSolidBrush(ref);
  brushes_.emplace(ref, made);
  return made;
}

}  // namespace ui::win32
