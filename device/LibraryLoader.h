#pragma once
// The platform's dynamic-library primitives behind DriverLibrary, one source file per platform
// (LibraryLoaderPosix.cpp, LibraryLoaderWin32.cpp), chosen by CMake.
#include <filesystem>
#include <string>

namespace device::loader {

// The vendor library's file name on this platform.
extern const char* const kDriverFileName;

// Loads `target`: a full path loads that file; a bare file name lets the system search. Returns
// null and sets `error` to the system's reason on failure.
void* openLibrary(const std::filesystem::path& target, std::string& error);
// The exported symbol `name`, or null.
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library) noexcept;

}  // namespace device::loader
