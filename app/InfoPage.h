#pragma once
// The info page: the version line, the rights and compiler lines, and the link to the tool's own
// documentation.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

// "Version: " and the four numbers joined by ".", each in decimal without leading zeros.
std::string FormatVersionText(const std::array<std::uint16_t, 4>& version);

// The rights notice shown in Label33.
std::string RightsText();
// The compiler that built the tool and its version, shown in Label35.
std::string CompilerText();

// A file:// URL for `path` (absolute), its bytes percent-encoded where a URL needs it.
std::string FileUrl(const std::filesystem::path& path);
// The documentation shipped with the program: README.md next to the executable, else in
// ../share/doc/chipreg/ from it, else in the source tree the program was built from. The URL of
// the first that exists (of the first candidate when none does).
std::string DocumentationUrl(const std::filesystem::path& exe);
