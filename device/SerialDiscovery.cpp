#include "device/SerialDiscovery.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace device::serial {
namespace {

namespace fs = std::filesystem;

bool mentionsFtdi(std::string_view name) {
  constexpr std::string_view kWord = "ftdi";
  const auto equalIgnoringCase = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  };
  return std::search(name.begin(), name.end(), kWord.begin(), kWord.end(), equalIgnoringCase) !=
         name.end();
}

// Follows links: a by-id entry is a link, and a test's ttyUSB entries may be links too. A link
// left dangling by an adapter that is just going away is not an adapter.
bool isCharacterDevice(const fs::path& path) {
  std::error_code ec;
  return fs::is_character_file(path, ec);
}

// "ttyUSB12" -> 12; anything else (ttyUSB, ttyUSB1a, ttyS0) -> no number.
bool ttyUsbNumber(std::string_view name, unsigned long& number) {
  constexpr std::string_view kPrefix = "ttyUSB";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  const char* first = name.data() + kPrefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc{} && end == last;
}

// Every entry of `dir` (no recursion); none when the folder is missing or unreadable.
template <typename Visit>
void forEachEntry(const fs::path& dir, Visit visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) visit(it->path());
}

}  // namespace

std::vector<fs::path> findAdapters(const SearchPaths& paths) {
  std::vector<fs::path> byId;
  forEachEntry(paths.byIdDir, [&](const fs::path& entry) {
    if (mentionsFtdi(entry.filename().string()) && isCharacterDevice(entry)) byId.push_back(entry);
  });
  if (!byId.empty()) {
    std::sort(byId.begin(), byId.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename().string() < b.filename().string();
    });
    return byId;
  }

  std::vector<std::pair<unsigned long, fs::path>> numbered;
  forEachEntry(paths.devDir, [&](const fs::path& entry) {
    unsigned long number = 0;
    if (ttyUsbNumber(entry.filename().string(), number) && isCharacterDevice(entry))
      numbered.emplace_back(number, entry);
  });
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> ttys;
  ttys.reserve(numbered.size());
  for (auto& [number, path] : numbered) ttys.push_back(std::move(path));
  return ttys;
}

}  // namespace device::serial
