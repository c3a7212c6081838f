#include "tests/entry/SheetReader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestPlatform.h"

namespace entrytest {

bool independentReader() { return testsupport::linuxToolsAvailable(); }

void leaveForNativeCheck(const std::string& name, const std::string& before, const std::string& after,
                         const std::map<CellKey, CellView>& changes) {
  const std::filesystem::path folder = CHIPREG_ENTRY_LEFT_FOR_CHECK;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / (name + ".before.xls"), std::ios::binary) << before;
  std::filesystem::copy_file(after, folder / (name + ".after.xls"),
                             std::filesystem::copy_options::overwrite_existing);
  // One line per cell: "SHEET ROW COL TYPE VALUE", the value as sheet_lines.py prints it.
  std::ofstream expect(folder / (name + ".expect"), std::ios::binary);
  for (const auto& [key, cell] : changes) {
    expect << std::get<0>(key) << ' ' << std::get<1>(key) << ' ' << std::get<2>(key) << ' ' << cell.value << '\n';
  }
}

WorkbookView readWorkbook(const std::string& path) {
  // pipefail: a file xlrd rejects must not look like an empty workbook.
  const std::string python = CHIPREG_PYTHON;
  // The workbook's path reaches the pipeline as its first argument, unquoted by hand.
  const std::string pipeline = python + " " + CHIPREG_FIXTURE_SCRIPTS "/xls_dump.py \"$1\" | " +
                               python + " " + CHIPREG_ENTRY_SCRIPTS "/sheet_lines.py";
  const testsupport::ProgramResult result =
      testsupport::runProgram({"bash", "-o", "pipefail", "-c", pipeline, "bash", path}, false);
  const std::string& out = result.output;
  WorkbookView view;
  if (result.status != 0) return view;
  view.readable = true;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "cell") {
      int sheet = 0, row = 0, col = 0;
      std::string type;
      CellView cell;
      fields >> sheet >> row >> col >> type >> cell.xf;
      std::string value;
      std::getline(fields >> std::ws, value);
      cell.value = type + " " + value;
      view.cells[{sheet, row, col}] = cell;
    } else if (kind == "sheet") {
      std::string rest;
      std::getline(fields >> std::ws, rest);
      view.sheets.push_back(rest);
    } else if (kind == "stream") {
      std::string rest;
      std::getline(fields >> std::ws, rest);
      const auto blank = rest.rfind(' ');
      view.streams[rest.substr(0, blank)] = std::stol(rest.substr(blank + 1));
    }
  }
  return view;
}

std::map<CellKey, std::optional<CellView>> changedCells(const WorkbookView& before,
                                                        const WorkbookView& after) {
  std::map<CellKey, std::optional<CellView>> changed;
  for (const auto& [key, cell] : after.cells) {
    auto it = before.cells.find(key);
    if (it == before.cells.end() || !(it->second == cell)) changed[key] = cell;
  }
  for (const auto& [key, cell] : before.cells)
    if (!after.cells.count(key)) changed[key] = std::nullopt;
  return changed;
}

}  // namespace entrytest
