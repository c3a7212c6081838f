// Arbitrary text as the settings file. Reading must never fail and must give what the
// private-profile rules allow (one line's value, trimmed, at most 2047 characters; integers by
// the integer rule or the default). A write of one key must read back and must leave every other
// key's value as it was.
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "app/IniFile.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ini_fuzz: %s\n", what);
  std::abort();
}

// The names the tool uses, other spellings of them, and names that are not there.
constexpr std::array<std::string_view, 4> kSections{"WINDOW", "TIMER", "excel", "X"};
constexpr std::array<std::string_view, 4> kKeys{"Left", "Interval", "COLUMN", "k"};
constexpr std::string_view kFallback = "\x01missing";

fs::path gFolder;

void removeFolder() {
  std::error_code ec;
  fs::remove_all(gFolder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFolder = fs::temp_directory_path() / ("chipreg-ini-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(gFolder);
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the key to write; the rest is the file.
  const std::size_t pick = data[0];
  const fs::path path = gFolder / "config.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  IniFile ini(path);
  std::array<std::array<std::string, kKeys.size()>, kSections.size()> before;
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      std::string value = ini.readString(kSections[s], kKeys[k], kFallback);
      check(value.size() <= 2047, "value longer than 2047 characters");
      check(value.find('\n') == std::string::npos, "value spans lines");
      before[s][k] = std::move(value);
    }
  }

  // One integer read, of the key that is about to be written.
  const std::size_t ws = pick % kSections.size();
  const std::size_t wk = (pick / kSections.size()) % kKeys.size();
  const std::string& old = before[ws][wk];
  check(ini.readInteger(kSections[ws], kKeys[wk], -7) == ParseIniInteger(old == kFallback ? "" : old).value_or(-7),
        "integer read differs from the rule");
  const std::string written = "v" + std::to_string(size);
  try {
    ini.writeString(kSections[ws], kKeys[wk], written);
  } catch (const EIniFileException&) {
    check(false, "write into a writable folder failed");
  }

  auto sameName = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  };
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
      const std::string now = ini.readString(kSections[s], kKeys[k], kFallback);
      if (sameName(kSections[s], kSections[ws]) && sameName(kKeys[k], kKeys[wk]))
        check(now == written, "written value does not read back");
      else
        check(now == before[s][k], "a write changed another key");
    }
  }
  return 0;
}
