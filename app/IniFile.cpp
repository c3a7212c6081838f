#include "app/IniFile.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/Platform.h"
#include "workbook/Sst.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The private-profile read hands back at most this many characters (a 2048-character buffer with
// its terminating null).
constexpr std::size_t kMaxValueChars = 2047;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How the file's text is stored. A byte-order mark says UTF-8 or UTF-16 (either byte order), as
// the private-profile functions recognise it; a file without one is taken byte for byte. A write
// keeps the file's encoding, so an editor's "Unicode" save stays readable and whole.
enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::u16string utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');  // an odd last byte is no character
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return units;
}

// The text as UTF-8 (or the bytes as they are) and how it was stored.
std::pair<std::string, Encoding> decode(std::string data) {
  if (data.starts_with(kUtf8Bom)) return {data.substr(kUtf8Bom.size()), Encoding::Utf8Bom};
  const bool le = data.starts_with(kUtf16LeBom);
  if (!le && !data.starts_with(kUtf16BeBom)) return {std::move(data), Encoding::Bytes};
  const std::string_view body = std::string_view(data).substr(2);
  return {workbook::utf16ToUtf8(utf16Units(body, !le)), le ? Encoding::Utf16Le : Encoding::Utf16Be};
}

std::string encode(const std::string& text, Encoding encoding) {
  switch (encoding) {
    case Encoding::Bytes: return text;
    case Encoding::Utf8Bom: return std::string(kUtf8Bom) + text;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: break;
  }
  const bool be = encoding == Encoding::Utf16Be;
  std::string out(be ? kUtf16BeBom : kUtf16LeBom);
  for (const char16_t unit : workbook::utf8ToUtf16(text)) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += be ? high : low;
    out += be ? low : high;
  }
  return out;
}

// The file as lines, without their line ends; `eol` is the line end it uses.
struct IniText {
  std::vector<std::string> lines;
  std::string eol;
  Encoding encoding = Encoding::Bytes;
};

std::optional<IniText> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  IniText text;
  auto [data, encoding] = decode(std::move(raw));
  text.encoding = encoding;
  text.eol = data.find("\r\n") != std::string::npos ? "\r\n" : IniLineEnd();
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(std::move(line));
    pos = end + 1;
  }
  return text;
}

// Runs `attempt` until it succeeds. On Windows another copy of the tool reading or replacing the
// file at this very moment holds off an open or a replacement for that short while, so a failure
// is tried again for up to a second there; elsewhere the first answer stands.
template <class Attempt>
bool untilShared(Attempt attempt) {
  if (attempt()) return true;
#ifdef _WIN32
  for (int retry = 0; retry < 100; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (attempt()) return true;
  }
#endif
  return false;
}

// The file's text; nothing when it is missing or cannot be read.
std::optional<IniText> loadShared(const std::filesystem::path& path) {
  std::optional<IniText> text;
  untilShared([&] {
    text = load(path);
    std::error_code ec;
    return text.has_value() || !std::filesystem::exists(path, ec);
  });
  return text;
}

// A section header's name, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  return trim(line.substr(0, line.find(']')));
}

// A key line's key, or nothing.
std::optional<std::string_view> keyName(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || sectionName(line)) return std::nullopt;
  return trim(line.substr(0, eq));
}

// Where a section and a key are: the header line, the key line, the last non-blank line of the
// section (where a new key goes after).
struct Place {
  std::optional<std::size_t> header;
  std::optional<std::size_t> key;
  std::size_t lastContent = 0;
};

Place find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Place place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = sectionName(lines[i])) {
      if (place.header) break;  // end of the first matching section
      if (equalsNoCase(*name, section)) {
        place.header = i;
        place.lastContent = i;
      }
      continue;
    }
    if (!place.header) continue;
    if (!trim(lines[i]).empty()) place.lastContent = i;
    if (!place.key) {
      if (auto k = keyName(lines[i]); k && equalsNoCase(*k, key)) place.key = i;
    }
  }
  return place;
}

// Whether the existing file lets this process write into it, asked by opening it for writing
// without changing it. A folder that lets us replace the file does not mean the file's owner lets
// us write it.
bool takesWrites(const std::filesystem::path& path) {
#ifdef _WIN32
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
#endif
  return true;
}

// Writes the text into the file itself (truncated, then written and flushed), as the
// private-profile functions do. Used when no replacement can be put in the file's place.
bool writeInPlace(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out;
  if (!untilShared([&] {
        out.open(path, std::ios::binary | std::ios::trunc);
        return out.is_open();
      }))
    return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.flush();
  out.close();
  return !out.fail();
}

// 64 random bits in hexadecimal.
std::string uniqueSuffix() {
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return text;
}

}  // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool hex = false;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    hex = true;
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    hex = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;

  if (hex) {
    std::uint64_t value = 0;
    for (char c : s) {
      const int d = hexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // The 32 bits are a signed value; "-" negates it with 32-bit wrap.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }

  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  std::optional<IniText> text = loadShared(path_);
  if (!text) return std::string(fallback);
  const Place place = find(text->lines, section, key);
  if (!place.key) return std::string(fallback);
  const std::string& line = text->lines[*place.key];
  std::string_view value = trim(std::string_view(line).substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kMaxValueChars));
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  return ParseIniInteger(readString(section, key, "")).value_or(fallback);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const {
  return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::failWrite() const {
  const std::u8string u8 = path_.u8string();
  throw EIniFileException("In " + std::string(u8.begin(), u8.end()) +
                          " kann nicht geschrieben werden");
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Replace the file a link points to, not the link.
  fs::path target = path_;
  if (fs::is_symlink(fs::symlink_status(path_, ec))) {
    target = fs::weakly_canonical(path_, ec);
    if (ec) failWrite();
  }

  IniText text{{}, IniLineEnd()};
  const fs::file_status status = fs::status(target, ec);  // not found: type not_found
  const bool exists = fs::exists(status);
  if (exists) {
    // The permission bits decide, not the process's privileges: a file made read-only stays
    // unwritten also for a process that could override that.
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (!fs::is_regular_file(status) || (status.permissions() & kWrite) == fs::perms::none) failWrite();
    if (!untilShared([&] { return takesWrites(target); })) failWrite();
    std::optional<IniText> loaded = loadShared(target);
    if (!loaded) failWrite();
    text = std::move(*loaded);
  }

  const Place place = find(text.lines, section, key);
  std::string line = std::string(key) + "=" + std::string(value);
  if (place.key) {
    const std::string& old = text.lines[*place.key];
    line = std::string(trim(std::string_view(old).substr(0, old.find('=')))) + "=" + std::string(value);
    text.lines[*place.key] = std::move(line);
  } else if (place.header) {
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(place.lastContent + 1), std::move(line));
  } else {
    text.lines.push_back("[" + std::string(section) + "]");
    text.lines.push_back(std::move(line));
  }

  std::string joined;
  for (const std::string& l : text.lines) joined += l + text.eol;
  const std::string data = encode(joined, text.encoding);

  // Write a temporary file beside the target and move it into place: the old file stays whole
  // until the new one is complete. Its name is this write's own, so that two copies of the tool
  // closing at the same moment do not write into each other's temporary file. A folder that lets
  // no file be created, or no file be replaced, gets the file written in place instead, as long
  // as the file itself may be written.
  fs::path temp = target;
  temp += "." + uniqueSuffix() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      if (!writeInPlace(target, data)) failWrite();
      return;
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      failWrite();
    }
  }
  if (exists) fs::permissions(temp, status.permissions(), ec);
  if (!untilShared([&] {
        fs::rename(temp, target, ec);
        return !ec;
      })) {
    fs::remove(temp, ec);
    if (!exists || !writeInPlace(target, data)) failWrite();
  }
}
