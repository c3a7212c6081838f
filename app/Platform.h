#pragma once
// The few things of the application shell that differ by platform, one source file per platform
// (PlatformPosix.cpp, PlatformWin32.cpp), chosen by CMake.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The user's Documents folder without a trailing separator; empty when the system gives none.
// Windows: the shell's CSIDL_PERSONAL folder. Linux: XDG_DOCUMENTS_DIR (environment, then
// user-dirs.dirs), else $HOME/Documents.
std::string DocumentsFolder();

// The separator that SettingsFolder uses: "\" on Windows, "/" elsewhere.
char PathSeparator();

// The line end a new INI file gets: CRLF on Windows (as the private-profile functions write),
// LF elsewhere. An existing file written with CRLF keeps CRLF; any other gets this line end.
const char* IniLineEnd();

// The four numbers of the running executable's file version (major, minor, release, build).
// Windows: the VS_FIXEDFILEINFO of the version resource; elsewhere, and when the resource cannot
// be read, nothing.
std::optional<std::array<std::uint16_t, 4>> ExecutableFileVersion(const std::filesystem::path& exe);

// " - Windows 64Bit" on the Windows build, " - Linux 64Bit" on Linux.
const char* PlatformVersionSuffix();
