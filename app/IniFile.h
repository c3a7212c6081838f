#pragma once
// Our own INI file, giving the results the tool relies on from the Windows private-profile
// functions: "[SECTION]" header lines, then "key=value" lines; section and key names compared
// without regard to ASCII case; the first matching section and key win.
//
// Reads never fail: a missing file, section or key gives the default. Every write reads the file,
// changes one line (or adds one), and replaces the file through a temporary file in the same
// folder, so a failed write leaves the file as it was. A write succeeds only when the file itself
// may be written; when the folder lets no temporary file be made or put in place, the file is
// written in place. Nothing is ever deleted; unknown sections
// and keys are kept. A file that starts with a UTF-8 or UTF-16 byte-order mark is read as such
// text and written back in its encoding; any other file is taken byte for byte.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer rule of the settings file: leading blanks, an optional sign, then a hexadecimal
// number ("$", "x", "X", "0x" or "0X" and 1+ hex digits within 32 bits, taken as signed; "-"
// negates) or a decimal one within the signed 32-bit range, and nothing after. Else nothing.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

class IniFile {
 public:
  // Only remembers the path; the file is neither opened nor created.
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& fileName() const { return path_; }

  // The key's value as the private-profile read gives it: blanks around it removed, one pair of
  // matching quotes around it removed, at most 2047 characters. `fallback` when absent.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // readString parsed by ParseIniInteger; `fallback` when absent or not of that form.
  std::int32_t readInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  // readInteger with 1/0 as default, true when not 0.
  bool readBool(std::string_view section, std::string_view key, bool fallback) const;

  // Sets the key, creating the file (the folder must exist), the section or the key as needed.
  // Throws EIniFileException "In <path> kann nicht geschrieben werden" when the file cannot be
  // written (folder missing, file read-only, access denied).
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
  void writeBool(std::string_view section, std::string_view key, bool value);

 private:
  [[noreturn]] void failWrite() const;
  std::filesystem::path path_;
};
