#pragma once
// What an independent reader (python3-xlrd and python3-olefile through
// scripts/fixtures/xls_dump.py) sees in a workbook, for checking what the entry wrote.
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace entrytest {

// (sheet, row, column), all counted from 0 as in the file.
using CellKey = std::tuple<int, int, int>;

struct CellView {
  std::string value;  // type and JSON value: "number 4294967295.0", "text \"04 A1 B2 C3\""
  int xf = -1;
  friend bool operator==(const CellView&, const CellView&) = default;
};

struct WorkbookView {
  bool readable = false;                   // false when xlrd rejects the file
  std::map<CellKey, CellView> cells;       // worksheets in xlrd's order
  std::vector<std::string> sheets;         // every BOUNDSHEET: name and type
  std::map<std::string, long> streams;     // every stream of the compound file with its size
};

// Whether the independent reader can run from this build: not from the Windows build, as it is a
// Linux program. readWorkbook must not be called without it.
bool independentReader();
inline constexpr const char* kNoIndependentReader =
    "xlrd is a Linux program; the native run reads the workbook back with it";

WorkbookView readWorkbook(const std::string& path);

// Cells whose value or format differs, with the value after (nullopt: gone).
std::map<CellKey, std::optional<CellView>> changedCells(const WorkbookView& before,
                                                        const WorkbookView& after);

}  // namespace entrytest
