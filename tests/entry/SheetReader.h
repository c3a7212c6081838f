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

WorkbookView readWorkbook(const std::string& path);

// Where the independent reader cannot run: leaves the workbook as it was before (`before`, its
// bytes) and after an entry (`after`, a path), with the cells the entry must have changed and
// nothing else, in a folder that scripts/windows-test.sh checks natively afterwards with
// check_left_workbooks.py. `name` tells the cases apart (file name characters only).
void leaveForNativeCheck(const std::string& name, const std::string& before, const std::string& after,
                         const std::map<CellKey, CellView>& changes);

// Cells whose value or format differs, with the value after (nullopt: gone).
std::map<CellKey, std::optional<CellView>> changedCells(const WorkbookView& before,
                                                        const WorkbookView& after);

}  // namespace entrytest
