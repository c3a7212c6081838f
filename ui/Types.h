#pragma once
// Plain value types shared by the controls and the backends: colours, fonts, cursors, alignment.
#include <cstdint>
#include <string>

namespace ui {

// A colour: either an RGB value or one of the system's named colours, which the backend resolves
// from the desktop theme.
struct Color {
  enum class System : std::uint8_t { None, ButtonFace, WindowText, Window };

  System system = System::None;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{System::None, r, g, b};
  }
  static constexpr Color of(System s) { return Color{s, 0, 0, 0}; }
  constexpr bool isSystem() const { return system != System::None; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color kButtonFace = Color::of(Color::System::ButtonFace);
inline constexpr Color kWindowText = Color::of(Color::System::WindowText);
inline constexpr Color kWindow = Color::of(Color::System::Window);
inline constexpr Color kBlack = Color::rgb(0, 0, 0);
inline constexpr Color kRed = Color::rgb(255, 0, 0);
inline constexpr Color kGreen = Color::rgb(0, 128, 0);
inline constexpr Color kLime = Color::rgb(0, 255, 0);
inline constexpr Color kBlue = Color::rgb(0, 0, 255);
inline constexpr Color kMedGray = Color::rgb(160, 160, 164);
}  // namespace colors

// A font by family and character height in pixels (at 96 dpi), with its colour.
struct Font {
  std::string family = "Tahoma";
  int height = 15;  // character height, pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
  Color color = colors::kWindowText;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class Cursor : std::uint8_t { Default, HandPoint };
enum class Alignment : std::uint8_t { Left, Right, Center };
enum class VerticalAlignment : std::uint8_t { Top, Center, Bottom };
enum class Bevel : std::uint8_t { None, Lowered, Raised };
enum class ScrollBars : std::uint8_t { None, Horizontal, Vertical, Both };
enum class Orientation : std::uint8_t { Vertical, Horizontal };
enum class MessageIcon : std::uint8_t { None, Stop, Warning, Information, Question };

}  // namespace ui
