#include "app/InfoPage.h"

#include <system_error>
#include <vector>

#include "app/Platform.h"
#include "app/Unit1.h"
#include "chipreg/Version.h"

std::string FormatVersionText(const std::array<std::uint16_t, 4>& v) {
  return "Version: " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
         std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::string TForm1::BuildVersionText() {
  VersionSuffix = PlatformVersionSuffix();
  // Without a readable version resource (and on Linux, which has none) the version the program
  // was built with is shown.
  const std::array<std::uint16_t, 4> built{
      static_cast<std::uint16_t>(chipreg::kVersionMajor),
      static_cast<std::uint16_t>(chipreg::kVersionMinor),
      static_cast<std::uint16_t>(chipreg::kVersionRelease),
      static_cast<std::uint16_t>(chipreg::kVersionBuild)};
  return FormatVersionText(ExecutableFileVersion(app_.exeName()).value_or(built));
}

void TForm1::Label39Click() {
  // Whether the system could open the page is not examined.
  app_.openUrl(Label39.caption());
}

std::string RightsText() { return "© 2026 chipreg authors"; }

std::string CompilerText() {
  return std::string("Erstellt mit ") + chipreg::kCompilerId + " " + chipreg::kCompilerVersion;
}

std::string FileUrl(const std::filesystem::path& path) {
  const std::u8string u8 = path.generic_u8string();
  std::string url = "file://";
  if (u8.empty() || u8.front() != u8'/') url += '/';  // "C:/x" -> "file:///C:/x"
  static const char* const kHex = "0123456789ABCDEF";
  for (char8_t ch : u8) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::string DocumentationUrl(const std::filesystem::path& exe) {
  const std::filesystem::path dir = exe.parent_path();
  const std::vector<std::filesystem::path> candidates{
      dir / "README.md",
      dir / ".." / "share" / "doc" / "chipreg" / "README.md",
      std::filesystem::path(CHIPREG_SOURCE_DIR) / "README.md",
  };
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      const std::filesystem::path resolved = std::filesystem::weakly_canonical(candidate, ec);
      return FileUrl(ec ? std::filesystem::absolute(candidate) : resolved);
    }
  }
  return FileUrl(candidates.front());
}
