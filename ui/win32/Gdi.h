#pragma once
// The GDI objects the window needs, made once per look and kept until the backend goes: fonts by
// family, height and style, solid brushes by colour. System colours follow the desktop theme.
#include <windows.h>

#include <map>
#include <tuple>

#include "ui/Types.h"

namespace ui::win32 {

// The colour to draw with: an RGB value as is, a system colour as the theme has it now.
COLORREF colorRef(const Color& color);

class GdiCache {
 public:
  GdiCache() = default;
  ~GdiCache();
  GdiCache(const GdiCache&) = delete;
  GdiCache& operator=(const GdiCache&) = delete;

  // The font for `font` (character height in pixels, so a negative lfHeight), ANSI character set
  // as the design asks.
  HFONT font(const Font& font);
  // A solid brush of `color`; system colours use the system's own brushes.
  HBRUSH brush(const Color& color);

 private:
  using FontKey = std::tuple<std::string, int, bool, bool, bool>;
  std::map<FontKey, HFONT> fonts_;
  std::map<COLORREF, HBRUSH> brushes_;
};

}  // namespace ui::win32
