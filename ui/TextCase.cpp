#include "ui/TextCase.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#endif

#include <optional>

namespace ui {

namespace {

std::string lowerAsciiAfterFirst(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

#ifdef _WIN32

// The shell's own lower-casing (CharLowerBuffW), as the system does it for window titles.
std::optional<std::string> lowerAfterFirst(std::string_view text) {
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, w.data(), wide);
  const std::size_t first = IS_HIGH_SURROGATE(w[0]) && w.size() > 1 ? 2 : 1;
  if (w.size() > first) CharLowerBuffW(w.data() + first, static_cast<DWORD>(w.size() - first));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

#else

// glibc's built-in C.UTF-8 locale carries the Unicode case tables on every machine, whatever the
// user's locale is; only this thread switches to it, and only for the conversion.
std::optional<std::string> lowerAfterFirst(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return std::nullopt;
  const locale_t previous = uselocale(utf8);
  std::optional<std::string> out;
  std::wstring w;
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  bool valid = true;
  while (p < end) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, p, static_cast<std::size_t>(end - p), &state);
    if (n == 0 || n > static_cast<std::size_t>(end - p)) {  // NUL, invalid or cut short
      valid = false;
      break;
    }
    w += c;
    p += n;
  }
  if (valid) {
    for (std::size_t i = 1; i < w.size(); ++i) w[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(w[i])));
    std::string s;
    char buf[MB_LEN_MAX];
    state = std::mbstate_t{};
    for (wchar_t c : w) {
      const std::size_t n = std::wcrtomb(buf, c, &state);
      if (n == static_cast<std::size_t>(-1)) {
        valid = false;
        break;
      }
      s.append(buf, n);
    }
    if (valid) out = std::move(s);
  }
  uselocale(previous);
  return out;
}

#endif

}  // namespace

std::string lowerCaseAfterFirst(std::string_view text) {
  if (text.empty()) return {};
  if (auto lowered = lowerAfterFirst(text)) return *lowered;
  return lowerAsciiAfterFirst(text);
}

}  // namespace ui
