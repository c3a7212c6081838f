#pragma once
// Helpers shared by the compound file tests: fixture paths, a scratch folder, and the independent
// readers (python3-olefile, python3-xlrd) run as child processes.
#include <map>
#include <string>
#include <vector>

#include "workbook/Bytes.h"

namespace cfbtest {

std::string fixture(const std::string& name);
// A fresh empty folder under the build tree for one test.
std::string scratchFolder(const std::string& name);
void writeFile(const std::string& path, workbook::ByteView data);

// FNV-1a 64 of the bytes, the digest ole_streams.py prints.
std::uint64_t digest(workbook::ByteView data);

struct CommandResult {
  int status = -1;
  std::string out;
};

// Whether the independent readers can run from this build (not from the Windows build: they are
// Linux programs). Without them the checks below must not be called.
bool independentReaders();
inline constexpr const char* kNoIndependentReaders =
    "olefile and xlrd are Linux programs; the native run checks with them";

// Streams as olefile reads them: path -> "size digest"; an entry "version" -> "major sector".
// Empty map when olefile rejects the file.
std::map<std::string, std::string> oleStreams(const std::string& path);
std::string oleLine(workbook::ByteView data);

// The JSON of scripts/fixtures/xls_dump.py (xlrd), or "" with the status when xlrd fails.
CommandResult xlsDump(const std::string& path);

// Makes (once) a workbook over 7 MB with xlwt and returns its path. Without the independent
// programs it must have been made beforehand (scripts/windows-test.sh does); "" when it is not.
std::string largeWorkbook();

}  // namespace cfbtest
